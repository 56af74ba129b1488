/* Function definitions whose names sit in varied declarators: pointer and function-pointer
   returns, parentheses, a split head. */
int main(void) { return 0; }
static char *dup_text(const char *s) { return 0; }
int **make_grid(int n) { return 0; }
void (*pick_handler(int sig))(int) { return 0; }
int (square)(int x) { return x * x; }
int unknown(void) { return 0; }
int
split_head(void)
{
  return 0;
}
