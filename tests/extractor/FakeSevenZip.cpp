// A stand-in for a 7z.so built with a virtual destructor in IUnknown (as p7zip
// and older 7-Zip for Linux builds are): it exports the entry points but
// reports the other interface layout, which the loader must refuse.
#include <cstdint>
#include <cstdlib>

namespace {
struct Variant
{
    std::uint16_t vt, r1, r2, r3;
    std::uint64_t value;
};
} // namespace

extern "C" {
__attribute__((visibility("default"))) std::int32_t GetModuleProp(std::uint32_t id, Variant *value)
{
    *value = {};
    value->vt = 19; // VT_UI4
    value->value = id == 0 ? 1 : 0x100002;
    return 0;
}
__attribute__((visibility("default"))) std::int32_t CreateObject(const void *, const void *, void **object)
{
    *object = nullptr;
    return static_cast<std::int32_t>(0x80040111u);
}
__attribute__((visibility("default"))) wchar_t *SysAllocString(const wchar_t *)
{
    return nullptr;
}
__attribute__((visibility("default"))) void SysFreeString(wchar_t *) {}
__attribute__((visibility("default"))) std::int32_t VariantClear(Variant *value)
{
    *value = {};
    return 0;
}
}
