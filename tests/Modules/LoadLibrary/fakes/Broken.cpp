// A library that the loader cannot load: it needs a symbol that nothing provides, so a load
// with immediate binding fails.
extern "C" void ZtTestSymbolThatNobodyDefines();

extern "C" __attribute__((visibility("default"))) void ZtTestBrokenEntry() {
    ZtTestSymbolThatNobodyDefines();
}
