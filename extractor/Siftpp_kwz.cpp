// Placeholder: replaced by the real extractor.
int main() { return 1; }
