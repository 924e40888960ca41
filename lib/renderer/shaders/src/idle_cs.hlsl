// Keeps an otherwise idle GPU busy.
[numthreads(1, 1, 1)]
void CSMain() {}
