class Main {
  int first(int a) { return a; }
}
