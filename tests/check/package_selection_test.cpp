/*
 * Tests SelectPackagesToUpdate against a fake device. Software packages are compared by firmware
 * version and then size. Databases are compared by size and then digest; a changed master takes
 * every database package, and a companion follows only an earlier selected database of its group.
 * Each test starts from a device that matches the release exactly, changes one file's size or
 * digest, and checks the selected names in release order. FakeDevice counts digest reads, so tests
 * can also fix when and how often a file is hashed.
 */
#include <gtest/gtest.h>

#include <map>

#include "check/package_selection.h"

namespace {

const std::wstring kRoot = L"E:\\";

// Device files by path: size and digest; a path that is absent cannot be opened.
class FakeDevice : public IDeviceFiles {
public:
    // Put stores the entry under DevicePathOf's path for the package, the path the selection is
    // expected to look up.
    void Put(const CPackageInfo& p, int64_t size, std::wstring digest) { PutAt(DevicePathOf(kRoot, p), size, digest); }
    void PutAt(const std::wstring& path, int64_t size, std::wstring digest)
    {
        // Putting again overwrites, which is how a test changes one file of an otherwise current
        // device.
        m_files[path] = {size, std::move(digest)};
    }
    // The file exactly as the release lists it.
    void PutCurrent(const CPackageInfo& p) { Put(p, p.size, p.md5); }

    int64_t FileSize(const std::wstring& path) override
    {
        auto it = m_files.find(path);
        // A missing file reports size 0 and an empty digest, so it differs from any listed package
        // of nonzero size.
        return it == m_files.end() ? 0 : it->second.first;
    }
    std::wstring FileDigest(const std::wstring& path) override
    {
        // digests counts every read on any path, m_reads counts reads per path; reads of missing
        // files count too.
        ++digests;
        ++m_reads[path];
        auto it = m_files.find(path);
        return it == m_files.end() ? L"" : it->second.second;
    }
    int digests = 0;
    // How often the package's file was digested.
    int Reads(const CPackageInfo& p) const
    {
        auto it = m_reads.find(DevicePathOf(kRoot, p));
        return it == m_reads.end() ? 0 : it->second;
    }

private:
    std::map<std::wstring, std::pair<int64_t, std::wstring>> m_files;
    std::map<std::wstring, int> m_reads;
};

// Every package shares one digest and, unless given, size 100, so only a test's own change to the
// device makes a file differ.
CPackageInfo Package(int kind, int group, const std::wstring& name, int64_t size = 100)
{
    CPackageInfo p;
    p.kind = kind;
    p.group = group;
    p.fileName = name;
    p.md5 = L"0123456789abcdef0123456789abcdef";
    p.directory = L"DATA\\";
    p.size = size;
    return p;
}

std::vector<std::wstring> Names(const PackageSelection& s)
{
    std::vector<std::wstring> names;
    for (const auto& p : s.packages)
        names.push_back(p.fileName);
    return names;
}

// A release with software packages of both groups, a master database, and a group-5 database
// with a size-compared companion listed after it.
CModelInformation Release()
{
    CModelInformation m;
    m.firmwareVersion = L"123";
    // The tests address packages by index: 2 is the master, 3 kanto.db, 4 kanto.idx, 5 kansai.map;
    // kanto.idx comes after kanto.db so the companion rule can take it in.
    m.packages = {Package(0, 0, L"app.bin"),  Package(0, 1, L"boot.bin"),  Package(1, 0, L"master.db"),
                  Package(1, 5, L"kanto.db"), Package(2, 5, L"kanto.idx"), Package(3, 6, L"kansai.map")};
    return m;
}

FakeDevice CurrentDevice(const CModelInformation& m)
{
    FakeDevice device;
    for (const auto& p : m.packages)
        device.PutCurrent(p);
    return device;
}

TEST(PackageSelection, CurrentDeviceNeedsNothing)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    PackageSelection s = SelectPackagesToUpdate(m, kRoot, L"123", device);
    EXPECT_TRUE(s.completed);
    EXPECT_TRUE(s.packages.empty());
    // Each database file is read once, the master too although both database passes look at it.
    EXPECT_EQ(device.Reads(m.packages[2]), 1);
    EXPECT_EQ(device.Reads(m.packages[3]), 1);
    // Two reads in all: neither kanto.idx nor kansai.map is digested when everything matches.
    EXPECT_EQ(device.digests, 2);
}

TEST(PackageSelection, OtherFirmwareTakesEverySoftwarePackageGroupOneIncluded)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    // A device firmware other than "123" takes both software packages, and the device's files do
    // not change the answer.
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"122", device)),
              (std::vector<std::wstring>{L"app.bin", L"boot.bin"}));
}

TEST(PackageSelection, SameFirmwareComparesSoftwareBySizeOnlyAndNeverGroupOne)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    device.Put(m.packages[0], 100, L"another digest");  // same size, other content: not compared
    device.Put(m.packages[1], 1, L"");                  // group 1: never looked at
    EXPECT_TRUE(SelectPackagesToUpdate(m, kRoot, L"123", device).packages.empty());

    // Size 99 against the listed 100 makes app.bin due.
    device.Put(m.packages[0], 99, L"");
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)), (std::vector<std::wstring>{L"app.bin"}));
}

TEST(PackageSelection, ChangedMasterTakesEveryDatabasePackage)
{
    struct Case {
        const char* what;
        int64_t size;
        std::wstring digest;
    };
    // The three ways the master can differ: size, digest at equal size, or absence, which reads as
    // size 0 and digest "".
    const Case cases[] = {
        {"size differs", 50, L"0123456789abcdef0123456789abcdef"},
        {"digest differs", 100, L"ffffffffffffffffffffffffffffffff"},
        {"missing file", 0, L""},
    };
    for (const auto& c : cases) {
        CModelInformation m = Release();
        FakeDevice device = CurrentDevice(m);
        device.Put(m.packages[2], c.size, c.digest);
        // The whole database set follows in release order, kanto.idx and kansai.map included,
        // although their own files match.
        EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)),
                  (std::vector<std::wstring>{L"master.db", L"kanto.db", L"kanto.idx", L"kansai.map"}))
            << c.what;
    }
}

TEST(PackageSelection, CompanionFollowsOnlyAnEarlierSelectedDatabaseOfItsGroup)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    device.Put(m.packages[3], 100, L"changed");  // kanto.db due by digest
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)),
              (std::vector<std::wstring>{L"kanto.db", L"kanto.idx"}));

    // The same database listed after its companion does not pull the companion in.
    std::swap(m.packages[3], m.packages[4]);
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)), (std::vector<std::wstring>{L"kanto.db"}));
}

TEST(PackageSelection, SizeComparedDatabaseIsTakenWhenItsSizeDiffers)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    // kansai.map differs only in size, and its change takes no other package in.
    device.Put(m.packages[5], 7, L"");
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)), (std::vector<std::wstring>{L"kansai.map"}));
}

TEST(PackageSelection, DigestsAreComparedCaseSensitively)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    // The device still reports the lowercase digest, so the uppercase listing of the same hex
    // value counts as different.
    m.packages[3].md5 = L"0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)),
              (std::vector<std::wstring>{L"kanto.db", L"kanto.idx"}));
}

TEST(PackageSelection, DigestIsReadOnlyWhenSizesAgree)
{
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    // Both database files differ in size, so the size check alone decides and neither file is
    // hashed.
    device.Put(m.packages[2], 1, L"");
    device.Put(m.packages[3], 1, L"");
    SelectPackagesToUpdate(m, kRoot, L"123", device);
    EXPECT_EQ(device.digests, 0);
}

TEST(PackageSelection, DatabasePassComparesSizeBeforeDigest)
{
    // The master is current, so the database pass judges kanto.db itself: its size differs while
    // its digest is the listed one, and its file is never read.
    CModelInformation m = Release();
    FakeDevice device = CurrentDevice(m);
    device.Put(m.packages[3], 99, m.packages[3].md5);
    EXPECT_EQ(Names(SelectPackagesToUpdate(m, kRoot, L"123", device)),
              (std::vector<std::wstring>{L"kanto.db", L"kanto.idx"}));
    EXPECT_EQ(device.Reads(m.packages[3]), 0);
    // The master is read once and found current.
    EXPECT_EQ(device.Reads(m.packages[2]), 1);
}

TEST(PackageSelection, ForwardSlashesInTheReleaseNameTheBackslashPath)
{
    CModelInformation m = Release();
    FakeDevice device;
    for (auto& p : m.packages) {
        // The fake holds files only at the backslash path, so an empty selection shows the forward
        // slashes were converted.
        p.directory = L"GOLF/JP/";
        device.PutAt(L"E:\\GOLF\\JP\\" + p.fileName, p.size, p.md5);
    }
    EXPECT_TRUE(SelectPackagesToUpdate(m, kRoot, L"123", device).packages.empty());
}

TEST(DevicePathOf, JoinsRootDirectoryAndNameWithBackslashes)
{
    struct Case {
        const wchar_t* root;
        const wchar_t* directory;
        const wchar_t* name;
        const wchar_t* path;
    };
    // Mixed separators are converted, an empty directory puts the file directly under the root,
    // and a directory already ending in a backslash gets no second one.
    const Case cases[] = {
        {L"E:\\", L"DATA/", L"course.dat", L"E:\\DATA\\course.dat"},
        {L"E:\\", L"GOLF/JP\\01/", L"a.idx", L"E:\\GOLF\\JP\\01\\a.idx"},
        {L"E:\\", L"", L"top.bin", L"E:\\top.bin"},
        {L"E:\\", L"SYSTEM\\", L"FW.BIN", L"E:\\SYSTEM\\FW.BIN"},
    };
    for (const auto& c : cases) {
        CPackageInfo p;
        p.directory = c.directory;
        p.fileName = c.name;
        EXPECT_EQ(DevicePathOf(c.root, p), c.path) << c.directory;
    }
}

TEST(PackageSelection, EmptyListCompletesAtOnce)
{
    CModelInformation m;
    m.firmwareVersion = L"123";
    FakeDevice device;
    // The firmware differs, but with nothing listed nothing is selected and the run completes.
    PackageSelection s = SelectPackagesToUpdate(m, kRoot, L"999", device);
    EXPECT_TRUE(s.completed);
    EXPECT_TRUE(s.packages.empty());
}

TEST(PackageSelection, StopIsNoticedAfterTheFirstPackageOfTheDatabasePasses)
{
    CModelInformation m = Release();
    FakeDevice device;  // nothing on the device: everything would be due
    int polls = 0;
    // The callback asks to stop on its first poll, and it is polled exactly once. The stopped
    // selection is not completed and carries no packages, although firmware "000" would make
    // everything due.
    PackageSelection s = SelectPackagesToUpdate(m, kRoot, L"000", device, [&] { return ++polls >= 1; });
    EXPECT_FALSE(s.completed);
    EXPECT_TRUE(s.packages.empty());
    EXPECT_EQ(polls, 1);
}

}  // namespace
