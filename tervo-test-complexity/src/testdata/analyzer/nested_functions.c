/* A GNU nested function with its own branch inside outer, then an ordinary one. */
int outer(int a) {
  int inner(int b) {
    if (b) return 1;
    return 0;
  }
  return inner(a);
}

int second(void) { return 2; }
