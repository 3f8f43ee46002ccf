// The module's description, kept in its read-only data where tools that
// list screen savers look for it. Nothing refers to it, so the link asks
// for it by name (--require-defined) to keep it.
extern "C" const char ModuleDescription[];
// Kept on purpose: docs/kept-on-purpose.md, "The description string".
extern "C" const char ModuleDescription[] = "SCRNSAVE :zephrandoline";
