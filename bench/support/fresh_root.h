// A platform root made for one benchmark run and removed with everything in
// it, the folder of its named objects (on tmpfs) included, however the run
// ends. Make it before the first platform call and before starting any child,
// so the children share it.
#pragma once

#include <string>

namespace bench {

class FreshRoot {
public:
    FreshRoot();
    ~FreshRoot();
    FreshRoot(const FreshRoot&) = delete;
    FreshRoot& operator=(const FreshRoot&) = delete;

    const std::string& path() const { return path_; }
    // A file of the root.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Removes the root of this run now (for a run that ends with exit()).
void RemoveFreshRoot();

} // namespace bench
