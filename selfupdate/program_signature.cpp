#include "selfupdate/program_signature.h"

#include <windows.h>
// windows.h first: these need its types.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstring>
#include <memory>

#include "common/handles.h"
#include "selfupdate/image_headers.h"

namespace {
using Bytes = std::vector<unsigned char>;
constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct MessageCloser {
    void operator()(void* message) const { CryptMsgClose(static_cast<HCRYPTMSG>(message)); }
};
struct CertificateFreer {
    void operator()(const CERT_CONTEXT* certificate) const { CertFreeCertificateContext(certificate); }
};
struct ChainFreer {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};

CHandle OpenDenyingWrites(const std::wstring& path)
{
    // Nobody may change the bytes while they are judged.
    return CHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

enum class Signature { None, Present };

// Whether the file is a program image whose security directory (where Authenticode keeps the
// signature) is filled.
Signature FindSignature(HANDLE file)
{
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!ReadImageHeaders(file, dos, nt))
        return Signature::None;
    IMAGE_DATA_DIRECTORY security = {};
    if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_SECURITY)
            security = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    } else if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        IMAGE_NT_HEADERS32 nt32 = {};
        std::memcpy(&nt32, &nt, sizeof nt32);
        if (nt32.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_SECURITY)
            security = nt32.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    } else {
        return Signature::None;
    }
    return security.VirtualAddress == 0 && security.Size == 0 ? Signature::None : Signature::Present;
}

Bytes BlobBytes(const BYTE* data, DWORD size) { return Bytes(data, data + size); }

Bytes PublicKeyBytes(const CERT_PUBLIC_KEY_INFO& key)
{
    Bytes bytes(key.Algorithm.pszObjId, key.Algorithm.pszObjId + std::strlen(key.Algorithm.pszObjId) + 1);
    const Bytes parameters = BlobBytes(key.Algorithm.Parameters.pbData, key.Algorithm.Parameters.cbData);
    bytes.insert(bytes.end(), parameters.begin(), parameters.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), key.PublicKey.pbData, key.PublicKey.pbData + key.PublicKey.cbData);
    return bytes;
}

// The signer's subject name and its issuers' names and keys, from the certificates the signature
// carries and the machine's stores (no network). Empty when any of it is missing.
std::vector<Bytes> ReadPublisher(const std::wstring& path)
{
    HCERTSTORE rawStore = nullptr;
    HCRYPTMSG rawMessage = nullptr;
    DWORD encoding = 0, contentType = 0, formatType = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &contentType, &formatType, &rawStore,
                          &rawMessage, nullptr))
        return {};
    std::unique_ptr<void, StoreCloser> store(rawStore);
    std::unique_ptr<void, MessageCloser> message(rawMessage);

    DWORD size = 0;
    if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_CERT_INFO_PARAM, 0, nullptr, &size) || size == 0)
        return {};
    std::vector<BYTE> signerInfo(size);
    if (!CryptMsgGetParam(rawMessage, CMSG_SIGNER_CERT_INFO_PARAM, 0, signerInfo.data(), &size))
        return {};
    std::unique_ptr<const CERT_CONTEXT, CertificateFreer> signer(
        CertGetSubjectCertificateFromStore(rawStore, kEncoding, reinterpret_cast<CERT_INFO*>(signerInfo.data())));
    if (!signer)
        return {};

    CERT_CHAIN_PARA parameters = {};
    parameters.cbSize = sizeof parameters;
    const CERT_CHAIN_CONTEXT* rawChain = nullptr;
    if (!CertGetCertificateChain(nullptr, signer.get(), nullptr, rawStore, &parameters,
                                 CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &rawChain))
        return {};
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(rawChain);
    if (chain->cChain == 0 || chain->rgpChain[0]->cElement < 2)
        return {};  // no issuer certificate: the issuing chain cannot be told apart from another

    const CERT_INFO& subject = *signer->pCertInfo;
    std::vector<Bytes> publisher{BlobBytes(subject.Subject.pbData, subject.Subject.cbData)};
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    for (DWORD i = 1; i < simple.cElement; ++i) {
        const CERT_INFO& issuer = *simple.rgpElement[i]->pCertContext->pCertInfo;
        publisher.push_back(BlobBytes(issuer.Subject.pbData, issuer.Subject.cbData));
        publisher.push_back(PublicKeyBytes(issuer.SubjectPublicKeyInfo));
    }
    return publisher;
}

LONG VerifyTrust(const std::wstring& path, HANDLE file, DWORD revocationChecks)
{
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = revocationChecks;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_IGNORE;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
}

bool PassesWinVerifyTrust(const std::wstring& path, HANDLE file)
{
    const LONG result = VerifyTrust(path, file, WTD_REVOKE_WHOLECHAIN);
    // Offline the revocation servers cannot answer; a revoked certificate (CRYPT_E_REVOKED) still fails.
    if (result == CERT_E_REVOCATION_FAILURE)
        return VerifyTrust(path, file, WTD_REVOKE_NONE) == ERROR_SUCCESS;
    return result == ERROR_SUCCESS;
}

bool EndsWith(const std::wstring& text, const wchar_t* ending)
{
    const int length = static_cast<int>(std::wcslen(ending));
    return text.size() >= static_cast<size_t>(length) &&
           CompareStringOrdinal(text.c_str() + text.size() - length, length, ending, length, TRUE) == CSTR_EQUAL;
}
}  // namespace

InstallationSigner ReadInstallationSigner(const std::wstring& installedProgram)
{
    Signature signature = Signature::None;
    {
        CHandle file = OpenDenyingWrites(installedProgram);
        if (!file.IsValid())
            return {InstallationSigner::State::Unreadable, {}};
        signature = FindSignature(file.Get());
    }
    if (signature == Signature::None)
        return {InstallationSigner::State::Unsigned, {}};
    return {InstallationSigner::State::Signed, ReadPublisher(installedProgram)};
}

bool IsTrustedByInstallation(const std::wstring& path, const InstallationSigner& signer)
{
    if (signer.state == InstallationSigner::State::Unsigned)
        return true;
    if (signer.publisher.empty())
        return false;
    CHandle file = OpenDenyingWrites(path);
    return file.IsValid() && PassesWinVerifyTrust(path, file.Get()) && ReadPublisher(path) == signer.publisher;
}

bool IsCodeFileName(const std::wstring& fileName) { return EndsWith(fileName, L".exe") || EndsWith(fileName, L".dll"); }
