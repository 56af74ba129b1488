/* Matches the source's complexity but never tries level's ends. */
void test_set_level(void)
{
    set_level(7);
    check(level == 7);
}
