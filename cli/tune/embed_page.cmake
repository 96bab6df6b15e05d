# Writes OUTPUT, a C++ file that holds the page's files (FILES, a list of
# PATH=TYPE=FILE) for cli/tune/page_files.h: run at build time, so that an
# edited file is built in again.
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS FILES)
  string(REPLACE "=" ";" parts "${entry}")
  list(GET parts 0 path)
  list(GET parts 1 type)
  list(GET parts 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "constexpr char kFile${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by cli/tune/embed_page.cmake from cli/tune/page/.\n"
  "#include \"cli/tune/page_files.h\"\n\nnamespace cli {\n\nnamespace {\n\n${body}\n"
  "constexpr PageFile kFiles[] = {\n${table}};\n\n}  // namespace\n\n"
  "std::span<const PageFile> PageFiles() {\n    return kFiles;\n}\n\n}  // namespace cli\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
