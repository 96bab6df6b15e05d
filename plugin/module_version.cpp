// The module's version, in its file. The version-1 interface has no field
// for it (the entry point returns null, and GetVersion() is the
// interface's), so the module carries it as an ELF note of the kind that
// systemd's package metadata defines: `readelf -n kestrova.so` prints
// "Packaging Metadata: {"name":"kestrova","version":"X.Y.Z"}", and core
// dumps name the version from it. The note is no symbol: the entry point
// stays the module's one export.
#include <cstddef>
#include <cstdint>

namespace {

constexpr char kMetadata[] = "{\"name\":\"kestrova\",\"version\":\"" KESTROVA_VERSION "\"}";

// An ELF note: the sizes and type, then the owner's name and the
// description, each padded to 4 bytes.
struct PackageNote {
    uint32_t name_size;
    uint32_t description_size;
    uint32_t type;
    char name[4];
    char description[(sizeof kMetadata + 3) / 4 * 4];
};

constexpr PackageNote MetadataNote() {
    PackageNote note{4, sizeof kMetadata, 0xcafe1a7e /* FDO_PACKAGING_METADATA */, "FDO", {}};
    for (size_t i = 0; i < sizeof kMetadata; ++i)
        note.description[i] = kMetadata[i];
    return note;
}

[[gnu::used, gnu::section(".note.package")]] alignas(4) const PackageNote kNote = MetadataNote();

}  // namespace
