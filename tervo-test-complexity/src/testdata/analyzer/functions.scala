object Main {
  def first(a: Int): Int = a
}
