int added() {
    return 2;
}
