// C++ name shapes: a qualified member, an in-class method, a reference return.
void Widget::draw() {}
class Box {
  int size() { return 1; }
};
int &at(int i) { static int x; return x; }
