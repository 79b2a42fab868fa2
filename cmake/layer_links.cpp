// The program of a layer's link check (cmake/layers.cmake): all that
// matters is that the layer's objects link with what the layer uses.
int main() {
    return 0;
}
