# Fetches the tree-sitter runtime and the grammars' C sources with cargo (one
# pinned, checksummed vendor step per manifest under third_party/) into the
# build tree, then compiles them as C11 static libraries. A rebuild fetches
# again only when a lockfile changes.

set(TERVO_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps")

find_program(CARGO_EXECUTABLE cargo HINTS "$ENV{HOME}/.cargo/bin" REQUIRED)

function(tervo_vendor name)
  set(manifest_dir "${PROJECT_SOURCE_DIR}/third_party/${name}")
  set(out "${TERVO_DEPS_DIR}/${name}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
    CMAKE_CONFIGURE_DEPENDS "${manifest_dir}/Cargo.toml" "${manifest_dir}/Cargo.lock")
  file(SHA256 "${manifest_dir}/Cargo.lock" lock_hash)
  set(stamp "${out}/.vendored")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" old_hash)
    if(old_hash STREQUAL lock_hash)
      return()
    endif()
  endif()
  message(STATUS "Vendoring ${name} sources with cargo")
  file(REMOVE_RECURSE "${out}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "CARGO_HOME=${TERVO_DEPS_DIR}/cargo-home"
            "CARGO_TARGET_DIR=${TERVO_DEPS_DIR}/cargo-target"
            "${CARGO_EXECUTABLE}" vendor --locked --quiet
            --manifest-path "${manifest_dir}/Cargo.toml" "${out}"
    OUTPUT_QUIET
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cargo vendor failed for third_party/${name} (status ${rc})")
  endif()
  file(WRITE "${stamp}" "${lock_hash}")
endfunction()

tervo_vendor(grammars)
tervo_vendor(kotlin)

set(TERVO_VENDOR "${TERVO_DEPS_DIR}/grammars")

# Third-party C is always optimised and never instrumented: the sanitizers
# watch our code, and an -O0 parser makes the test suite crawl.
function(tervo_third_party_c target)
  set_target_properties(${target} PROPERTIES
    C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE -O2 -w)
endfunction()

set(ts_root "${TERVO_VENDOR}/tree-sitter")
add_library(tree-sitter STATIC "${ts_root}/src/lib.c")
target_include_directories(tree-sitter SYSTEM PUBLIC "${ts_root}/include")
target_include_directories(tree-sitter PRIVATE "${ts_root}/src" "${ts_root}/src/wasm")
target_compile_definitions(tree-sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
tervo_third_party_c(tree-sitter)

# tervo_grammar(<name> <dir holding parser.c and maybe scanner.c>)
function(tervo_grammar name dir)
  set(sources "${dir}/parser.c")
  if(EXISTS "${dir}/scanner.c")
    list(APPEND sources "${dir}/scanner.c")
  endif()
  add_library(tree-sitter-${name} STATIC ${sources})
  target_include_directories(tree-sitter-${name} PRIVATE "${dir}")
  tervo_third_party_c(tree-sitter-${name})
  set_property(GLOBAL APPEND PROPERTY TERVO_GRAMMAR_TARGETS tree-sitter-${name})
endfunction()

tervo_grammar(ada        "${TERVO_VENDOR}/tree-sitter-ada/src")
tervo_grammar(c          "${TERVO_VENDOR}/tree-sitter-c/src")
tervo_grammar(c-sharp    "${TERVO_VENDOR}/tree-sitter-c-sharp/src")
tervo_grammar(cpp        "${TERVO_VENDOR}/tree-sitter-cpp/src")
tervo_grammar(fortran    "${TERVO_VENDOR}/tree-sitter-fortran/src")
tervo_grammar(go         "${TERVO_VENDOR}/tree-sitter-go/src")
tervo_grammar(java       "${TERVO_VENDOR}/tree-sitter-java/src")
tervo_grammar(javascript "${TERVO_VENDOR}/tree-sitter-javascript/src")
tervo_grammar(kotlin     "${TERVO_DEPS_DIR}/kotlin/tree-sitter-kotlin/src")
tervo_grammar(lua        "${TERVO_VENDOR}/tree-sitter-lua/src")
tervo_grammar(php        "${TERVO_VENDOR}/tree-sitter-php/php/src")
tervo_grammar(python     "${TERVO_VENDOR}/tree-sitter-python/src")
tervo_grammar(rust       "${TERVO_VENDOR}/tree-sitter-rust/src")
tervo_grammar(scala      "${TERVO_VENDOR}/tree-sitter-scala/src")
tervo_grammar(swift      "${TERVO_VENDOR}/tree-sitter-swift/src")
tervo_grammar(typescript "${TERVO_VENDOR}/tree-sitter-typescript/typescript/src")
tervo_grammar(tsx        "${TERVO_VENDOR}/tree-sitter-typescript/tsx/src")

find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
