// The shared library is the whole core archive; loading it runs only static constructors.
