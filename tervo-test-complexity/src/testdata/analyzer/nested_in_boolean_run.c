// GNU nested functions inside a run of "&&", two deep.
int f(int x, int a, int b) {
  return x && ({      // f: +1, the run starts
    int g(void) {
      int h(void) {
        return a && b;  // f: the run goes on; g, h: +1, each walk starts its own
      }
      return h();
    }
    g();
  });
}
