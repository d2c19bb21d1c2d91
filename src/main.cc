// Copyright 2026 The bucketpress Authors.

int main() { return 0; }
