#include "check/package_selection.h"

#include <algorithm>
#include <map>

namespace {

enum Kind { KIND_SOFTWARE = 0, KIND_DATABASE = 1, KIND_DATABASE_SIZE_A = 2, KIND_DATABASE_SIZE_B = 3 };

class Selector {
public:
    Selector(const CModelInformation& model, const std::wstring& rootPath, IDeviceFiles& files)
        : m_model(model), m_rootPath(rootPath), m_files(files)
    {
    }

    void Select(size_t index)
    {
        if (std::find(m_chosen.begin(), m_chosen.end(), index) != m_chosen.end())
            return;
        m_chosen.push_back(index);
    }

    bool SizeDiffers(const CPackageInfo& p) { return m_files.FileSize(DevicePathOf(m_rootPath, p)) != p.size; }

    // Size first; the digest only when the sizes agree, since it reads the whole file.
    bool SizeOrDigestDiffers(const CPackageInfo& p) { return SizeDiffers(p) || Digest(p) != p.md5; }

    // Each device file is read once per check: the master pass and the database pass both look
    // at the master files.
    const std::wstring& Digest(const CPackageInfo& p)
    {
        std::wstring path = DevicePathOf(m_rootPath, p);
        auto found = m_digests.find(path);
        if (found == m_digests.end())
            found = m_digests.emplace(path, m_files.FileDigest(path)).first;
        return found->second;
    }

    bool SelectedDatabaseOfGroup(int32_t group) const
    {
        return std::any_of(m_chosen.begin(), m_chosen.end(), [&](size_t i) {
            const CPackageInfo& s = m_model.packages[i];
            return s.kind == KIND_DATABASE && s.group == group;
        });
    }

    std::vector<CPackageInfo> Result() const
    {
        std::vector<CPackageInfo> result;
        for (size_t i : m_chosen)
            result.push_back(m_model.packages[i]);
        return result;
    }

private:
    const CModelInformation& m_model;
    const std::wstring& m_rootPath;
    IDeviceFiles& m_files;
    std::vector<size_t> m_chosen;                    // indexes into the model's packages, in selection order
    std::map<std::wstring, std::wstring> m_digests;  // by device path
};

}  // namespace

PackageSelection SelectPackagesToUpdate(const CModelInformation& model, const std::wstring& rootPath,
                                        const std::wstring& deviceFirmwareCode, IDeviceFiles& files,
                                        const std::function<bool()>& stopRequested)
{
    const std::vector<CPackageInfo>& packages = model.packages;
    Selector selector(model, rootPath, files);
    auto stop = [&] { return stopRequested && stopRequested(); };
    PackageSelection selection;

    // Software: everything when the device runs another version, else what differs in size
    // (group 1 is only ever taken with a version change).
    const bool otherFirmware = deviceFirmwareCode != model.firmwareVersion;
    for (size_t i = 0; i < packages.size(); ++i) {
        const CPackageInfo& p = packages[i];
        if (p.kind != KIND_SOFTWARE)
            continue;
        if (otherFirmware || (p.group != 1 && selector.SizeDiffers(p)))
            selector.Select(i);
    }

    // A changed master database makes every database package due.
    bool databaseChanged = false;
    for (const CPackageInfo& p : packages) {
        if (p.kind == KIND_DATABASE && p.group == 0 && selector.SizeOrDigestDiffers(p))
            databaseChanged = true;
        if (stop())
            return selection;
    }

    for (size_t i = 0; i < packages.size(); ++i) {
        const CPackageInfo& p = packages[i];
        if (databaseChanged) {
            if (p.kind != KIND_SOFTWARE)
                selector.Select(i);
        } else if (p.kind == KIND_DATABASE) {
            if (selector.SizeOrDigestDiffers(p))
                selector.Select(i);
        } else if (p.kind == KIND_DATABASE_SIZE_A || p.kind == KIND_DATABASE_SIZE_B) {
            if (selector.SizeDiffers(p) || selector.SelectedDatabaseOfGroup(p.group))
                selector.Select(i);
        }
        if (stop())
            return selection;
    }

    selection.packages = selector.Result();
    selection.completed = true;
    return selection;
}
