# Script mode: reads MANIFEST (lines of type|id|file) and writes OUT, a C++ file that holds the bytes
# and registers them at start-up.
file(STRINGS ${MANIFEST} entries)
set(body "")
set(calls "")
set(n 0)
foreach(entry ${entries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 id)
  list(GET parts 2 file)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  if(size EQUAL 0)
    set(bytes "0")
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  endif()
  string(APPEND body "const uint8_t kData${n}[] = {${bytes}};\n")
  string(APPEND calls "    platform::ui::RegisterResource(\"${type}\", ${id}, std::span<const uint8_t>(kData${n}, ${size}));\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from ${MANIFEST}; do not edit.
#include <cstdint>
#include <span>

#include \"platform/ui/resources.h\"

namespace {

${body}
struct Registration {
  Registration() {
${calls}  }
};
const Registration registration;

}  // namespace
")
# Rewrite only on change, so dependants do not rebuild for nothing.
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
