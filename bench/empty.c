/* A C program that does nothing: what the demo's start-up is set against. */
int main(void) { return 0; }
