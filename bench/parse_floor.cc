// The floor the checker's analysis is measured against: read each file,
// parse it with the C grammar and count the nodes of its tree, one file after
// the other, with nothing else.
//
//   parse-floor FILE...

#include <cstdio>
#include <cstdint>

#include "file_io.h"
#include "registry.h"
#include "syntax_tree.h"

int main(int argc, char** argv) {
  const tervo::ts::Language language(tervo::registry::language_for_file("x.c"));
  for (int i = 1; i < argc; ++i) {
    auto bytes = tervo::read_file_bytes(argv[i]);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", argv[i], bytes.error().message.c_str());
      return 1;
    }
    const tervo::ts::Parser parser(ts_parser_new());
    ts_parser_set_language(parser.get(), language.get());
    const tervo::ts::Tree tree(ts_parser_parse_string(parser.get(), nullptr, bytes->data(),
                                                      static_cast<uint32_t>(bytes->size())));
    uint64_t nodes = 0;
    tervo::ts::Cursor cursor(ts_tree_root_node(tree.get()));
    TSTreeCursor* c = cursor.get();
    for (bool more = true; more;) {
      ++nodes;
      if (ts_tree_cursor_goto_first_child(c)) continue;
      while (!ts_tree_cursor_goto_next_sibling(c)) {
        if (!ts_tree_cursor_goto_parent(c)) {
          more = false;
          break;
        }
      }
    }
    std::printf("%s: %llu nodes\n", argv[i], static_cast<unsigned long long>(nodes));
  }
  return 0;
}
