// The interface between the frame server and its plugins, version 1.
//
// The plugin and the host are both built against this header, and it is all a
// plugin knows of the host. Everything here is either inline or reached
// through a virtual call, so a plugin module and the host agree on it as long
// as both are built with the same compiler and this file.
//
// Threads: reference counts are plain integers, and a clip, its frames and
// the environment that made them are used by one thread at a time. A host
// that filters on several threads gives each its own environment and clips;
// what goes from one thread to another (a frame's bytes, say) is handed over
// through a queue, never shared by two threads at once.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>

inline constexpr int kInterfaceVersion = 1;

// Pixel types: the low three bits are the bytes per pixel.
inline constexpr int CS_UNKNOWN = 0;
inline constexpr int CS_YUY2 = 0x100 | 2;
inline constexpr int CS_BGR24 = 0x200 | 3;
inline constexpr int CS_BGR32 = 0x200 | 4;

// Field flags of VideoInfo::image_type.
inline constexpr int IT_BFF = 1 << 0;
inline constexpr int IT_TFF = 1 << 1;
inline constexpr int IT_FIELDBASED = 1 << 2;

// Audio sample types.
inline constexpr int SAMPLE_INT16 = 1 << 1;

struct VideoInfo {
    int width = 0;
    int height = 0;
    unsigned fps_numerator = 0;
    unsigned fps_denominator = 1;
    int num_frames = 0;
    int pixel_type = CS_UNKNOWN;
    int image_type = 0;

    int audio_samples_per_second = 0;
    int sample_type = 0;
    int64_t num_audio_samples = 0;
    int nchannels = 0;

    bool IsYUY2() const { return pixel_type == CS_YUY2; }
    bool IsRGB24() const { return pixel_type == CS_BGR24; }
    bool IsRGB32() const { return pixel_type == CS_BGR32; }
    int BytesFromPixels(int pixels) const { return pixels * (pixel_type & 7); }
    int RowSize() const { return BytesFromPixels(width); }
    // Rows rounded up to a multiple of four bytes, as in a bitmap.
    int BMPSize() const { return ((RowSize() + 3) & ~3) * height; }
    int BytesPerAudioSample() const { return sample_type == SAMPLE_INT16 ? 2 * nchannels : 0; }

    friend bool operator==(const VideoInfo&, const VideoInfo&) = default;
};

// A handle that holds one reference to a counted object.
template <class T>
class RefPtr {
  public:
    RefPtr() = default;
    RefPtr(T* object) : object_(object) {  // NOLINT: implicit, as a raw pointer
        if (object_) object_->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.object_) {}
    RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~RefPtr() {
        if (object_) object_->Release();
    }

    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

// One frame: `height` rows of `row_size` bytes, `pitch` bytes apart. The host
// owns the memory; the last Release hands the frame back to it.
class VideoFrame {
  public:
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    int GetPitch() const { return pitch_; }
    int GetRowSize() const { return row_size_; }
    int GetHeight() const { return height_; }
    const uint8_t* GetReadPtr() const { return data_; }
    // Only a frame with a single reference may be written.
    uint8_t* GetWritePtr() const { return refcount_ == 1 ? data_ : nullptr; }
    bool IsWritable() const { return refcount_ == 1; }

    int RefCount() const { return refcount_; }
    void AddRef() { ++refcount_; }
    void Release() {
        if (--refcount_ == 0) Free();
    }

  protected:
    VideoFrame(uint8_t* data, int pitch, int row_size, int height)
        : data_(data), pitch_(pitch), row_size_(row_size), height_(height) {}
    virtual ~VideoFrame() = default;
    // Runs in the host once the last reference is gone.
    virtual void Free() = 0;

  private:
    uint8_t* data_;
    int pitch_;
    int row_size_;
    int height_;
    int refcount_ = 0;
};

using PVideoFrame = RefPtr<VideoFrame>;

class IScriptEnvironment;

class IClip {
  public:
    IClip() = default;
    IClip(const IClip&) = delete;
    IClip& operator=(const IClip&) = delete;

    virtual int GetVersion() { return kInterfaceVersion; }
    virtual PVideoFrame GetFrame(int n, IScriptEnvironment* env) = 0;
    virtual bool GetParity(int n) = 0;  // true: top field first
    // `count` samples from sample `start`, each of BytesPerAudioSample() bytes.
    virtual void GetAudio(void* buf, int64_t start, int64_t count, IScriptEnvironment* env) = 0;
    virtual const VideoInfo& GetVideoInfo() = 0;
    virtual ~IClip() = default;

    int RefCount() const { return refcount_; }
    void AddRef() { ++refcount_; }
    void Release() {
        if (--refcount_ == 0) delete this;
    }

  private:
    int refcount_ = 0;
};

using PClip = RefPtr<IClip>;

// A script value: undefined, a clip, a bool, an int, a float, a string or an
// array of values. Strings and arrays point at storage the host keeps alive for
// as long as the value is in use.
class AVSValue {
  public:
    struct Array {
        const AVSValue* elements;
        int size;
    };

    AVSValue() = default;
    AVSValue(PClip clip) : value_(std::move(clip)) {}  // NOLINT: values convert implicitly
    AVSValue(IClip* clip) : value_(PClip(clip)) {}     // NOLINT
    AVSValue(bool b) : value_(b) {}                    // NOLINT
    AVSValue(int i) : value_(i) {}                     // NOLINT
    AVSValue(float f) : value_(f) {}                   // NOLINT
    AVSValue(const char* s) : value_(s) {}             // NOLINT
    AVSValue(const AVSValue* elements, int size) : value_(Array{elements, size}) {}

    bool Defined() const { return !std::holds_alternative<std::monostate>(value_); }
    bool IsClip() const { return std::holds_alternative<PClip>(value_); }
    bool IsBool() const { return std::holds_alternative<bool>(value_); }
    bool IsInt() const { return std::holds_alternative<int>(value_); }
    bool IsFloat() const { return std::holds_alternative<float>(value_) || IsInt(); }
    bool IsString() const { return std::holds_alternative<const char*>(value_); }
    bool IsArray() const { return std::holds_alternative<Array>(value_); }

    // Each accessor gives `def` when the value is of another type.
    PClip AsClip() const { return IsClip() ? std::get<PClip>(value_) : PClip(); }
    bool AsBool(bool def) const { return IsBool() ? std::get<bool>(value_) : def; }
    int AsInt(int def) const { return IsInt() ? std::get<int>(value_) : def; }
    float AsFloat(float def) const {
        if (IsInt()) return static_cast<float>(std::get<int>(value_));
        return IsFloat() ? std::get<float>(value_) : def;
    }
    const char* AsString(const char* def) const {
        return IsString() ? std::get<const char*>(value_) : def;
    }

    int ArraySize() const { return IsArray() ? std::get<Array>(value_).size : 1; }
    // Element `index` of an array; a value that is not an array is its own element 0.
    const AVSValue& operator[](int index) const {
        return IsArray() ? std::get<Array>(value_).elements[index] : *this;
    }

  private:
    std::variant<std::monostate, PClip, bool, int, float, const char*, Array> value_;
};

using ApplyFunc = AVSValue (*)(AVSValue args, void* user_data, IScriptEnvironment* env);

class IScriptEnvironment {
  public:
    // Makes a script function known: `params` is its signature, one letter a
    // parameter (c clip, i int, b bool, f float, s string), each optional one
    // preceded by its name in brackets.
    virtual void AddFunction(const char* name, const char* params, ApplyFunc apply,
                             void* user_data) = 0;
    // Raises the host's script error with the formatted message.
    [[noreturn]] virtual void ThrowError(const char* format, ...)
        __attribute__((format(printf, 2, 3))) = 0;
    // A new writable frame of `vi`'s geometry whose pitch is its row size
    // rounded up to a multiple of `align`.
    virtual PVideoFrame NewVideoFrame(const VideoInfo& vi, int align) = 0;

  protected:
    ~IScriptEnvironment() = default;
};

class GenericVideoFilter : public IClip {
  public:
    explicit GenericVideoFilter(PClip clip) : child(std::move(clip)), vi(child->GetVideoInfo()) {}

    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
        return child->GetFrame(n, env);
    }
    bool GetParity(int n) override { return child->GetParity(n); }
    void GetAudio(void* buf, int64_t start, int64_t count, IScriptEnvironment* env) override {
        child->GetAudio(buf, start, count, env);
    }
    const VideoInfo& GetVideoInfo() override { return vi; }

  protected:
    PClip child;
    VideoInfo vi;
};

// The entry point a plugin exports: called once after loading, it registers
// the plugin's functions and returns a short description or null.
using PluginInitFunc = const char* (*)(IScriptEnvironment* env);
inline constexpr const char* kPluginEntryName = "_AvisynthPluginInit";
inline constexpr const char* kPluginEntryVersion = "4";
