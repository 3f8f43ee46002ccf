// The module's description, kept in its read-only data where tools that
// list screen savers look for it.
extern const char ModuleDescription[];
__attribute__((used)) const char ModuleDescription[] = "SCRNSAVE :zephrandoline";
