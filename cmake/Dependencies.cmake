# Fetches the tree-sitter runtime and the grammars' C sources with cargo (one
# vendor step per manifest under third_party/, every crate pinned to an exact
# version) into the build tree, checks each compiled crate against the sha256
# recorded beside its manifest, then builds them as C11 static libraries. A
# rebuild fetches again only when a manifest or a checksum list changes.

set(TERVO_DEPS_DIR "${CMAKE_BINARY_DIR}/_deps")

find_program(CARGO_EXECUTABLE cargo HINTS "$ENV{HOME}/.cargo/bin" REQUIRED)

# Fails unless every crate of checksums.txt was vendored with that content.
function(tervo_verify_checksums checksums vendor_dir)
  file(STRINGS "${checksums}" rows REGEX "^[^#]")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "^([^ ]+) ([^ ]+) ([0-9a-f]+)$" parsed "${row}")
    if(NOT parsed)
      message(FATAL_ERROR "${checksums}: cannot read the line '${row}'")
    endif()
    set(crate "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    set(expected "${CMAKE_MATCH_3}")
    set(record "${vendor_dir}/${crate}/.cargo-checksum.json")
    if(NOT EXISTS "${record}")
      message(FATAL_ERROR "cargo vendor brought no ${crate} ${version}")
    endif()
    file(READ "${record}" json)
    string(JSON actual GET "${json}" package)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "${crate} ${version}: sha256 ${actual}, expected ${expected}")
    endif()
  endforeach()
endfunction()

function(tervo_vendor name)
  set(manifest_dir "${PROJECT_SOURCE_DIR}/third_party/${name}")
  set(out "${TERVO_DEPS_DIR}/${name}")
  set(work "${TERVO_DEPS_DIR}/${name}-manifest")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY
    CMAKE_CONFIGURE_DEPENDS "${manifest_dir}/Cargo.toml" "${manifest_dir}/checksums.txt")
  file(READ "${manifest_dir}/Cargo.toml" manifest)
  file(READ "${manifest_dir}/checksums.txt" checksums)
  string(SHA256 inputs_hash "${manifest}${checksums}")
  set(stamp "${out}/.vendored")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" old_hash)
    if(old_hash STREQUAL inputs_hash)
      return()
    endif()
  endif()
  message(STATUS "Vendoring ${name} sources with cargo")
  # cargo writes its lockfile beside the manifest, so it works on a copy in
  # the build tree and the source tree stays clean.
  file(REMOVE_RECURSE "${out}" "${work}")
  file(MAKE_DIRECTORY "${work}")
  file(WRITE "${work}/Cargo.toml" "${manifest}")
  file(WRITE "${work}/lib.rs" "")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "CARGO_HOME=${TERVO_DEPS_DIR}/cargo-home"
            "CARGO_TARGET_DIR=${TERVO_DEPS_DIR}/cargo-target"
            "${CARGO_EXECUTABLE}" vendor --quiet --manifest-path "${work}/Cargo.toml" "${out}"
    OUTPUT_QUIET
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cargo vendor failed for third_party/${name} (status ${rc})")
  endif()
  tervo_verify_checksums("${manifest_dir}/checksums.txt" "${out}")
  file(WRITE "${stamp}" "${inputs_hash}")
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
