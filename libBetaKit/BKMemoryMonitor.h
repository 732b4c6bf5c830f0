// BKMemoryMonitor: the target of the memory warning; it has nothing to free.
#pragma once

class BKMemoryMonitor {
  public:
    static void startMemoryMonitor() {}
};
