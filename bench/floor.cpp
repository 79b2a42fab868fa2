// The start-up floor: a program that does nothing, compiled and linked as
// mox is, so that the table shows how much of a short run is start-up.
int main() {}
