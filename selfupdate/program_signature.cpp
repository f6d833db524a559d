#include "selfupdate/program_signature.h"

#include <windows.h>
// windows.h first: these need its types.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>
#include <iterator>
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
struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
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

enum class Signature { NoWholeImage, None, Present };

// Whether the file is a whole program image, and whether its security directory (where
// Authenticode keeps the signature) is filled. A directory that leaves the file is a signature
// cut off: no whole image.
Signature FindSignature(HANDLE file)
{
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    LARGE_INTEGER length = {};
    if (!IsWholeImage(file, dos, nt) || !GetFileSizeEx(file, &length))
        return Signature::NoWholeImage;
    const IMAGE_DATA_DIRECTORY security = SecurityDirectory(nt);
    if (security.VirtualAddress == 0 && security.Size == 0)
        return Signature::None;
    if (static_cast<ULONGLONG>(security.VirtualAddress) + security.Size > static_cast<ULONGLONG>(length.QuadPart))
        return Signature::NoWholeImage;
    return Signature::Present;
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

// The subject's fields that name the organisation, as object identifier and text, in a fixed
// order; the serial number, e-mail and unit fields are left out, so a renewal keeps them apart.
std::vector<Bytes> OrganisationFields(const CERT_NAME_BLOB& subject)
{
    static const char* const kFields[] = {szOID_COUNTRY_NAME, szOID_STATE_OR_PROVINCE_NAME, szOID_LOCALITY_NAME,
                                          szOID_ORGANIZATION_NAME, szOID_COMMON_NAME};
    CERT_NAME_INFO* rawName = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(kEncoding, X509_NAME, subject.pbData, subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &rawName, &size))
        return {};
    std::unique_ptr<CERT_NAME_INFO, LocalFreer> name(rawName);
    std::vector<Bytes> fields;
    for (DWORD i = 0; i < name->cRDN; ++i) {
        const CERT_RDN& rdn = name->rgRDN[i];
        for (DWORD j = 0; j < rdn.cRDNAttr; ++j) {
            const CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[j];
            if (std::none_of(std::begin(kFields), std::end(kFields),
                             [&](const char* oid) { return std::strcmp(oid, attribute.pszObjId) == 0; }))
                continue;
            // The text, not its encoding: a renewal may write the same name as another string type.
            CERT_RDN_VALUE_BLOB value = attribute.Value;  // the call takes it as writable
            const DWORD length = CertRDNValueToStrW(attribute.dwValueType, &value, nullptr, 0);
            std::wstring text(length, L'\0');
            CertRDNValueToStrW(attribute.dwValueType, &value, text.data(), length);
            text.resize(wcsnlen(text.c_str(), text.size()));
            Bytes field(attribute.pszObjId, attribute.pszObjId + std::strlen(attribute.pszObjId) + 1);
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
            field.insert(field.end(), bytes, bytes + text.size() * sizeof(wchar_t));
            fields.push_back(std::move(field));
        }
    }
    std::sort(fields.begin(), fields.end());
    return fields;
}

// The publisher of the signature embedded in path: its signer's organisation fields, then the
// public key of the self-issued root its chain ends at, the chain built from the certificates the
// signature carries and the machine's stores (no network). Empty when any of it is missing.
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
    if (chain->cChain == 0)
        return {};
    const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
    // A signer that is its own root, or a chain that stops short of a root, names no authority.
    if (simple.cElement < 2 || (simple.TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN) != 0)
        return {};
    const CERT_INFO& root = *simple.rgpElement[simple.cElement - 1]->pCertContext->pCertInfo;
    if (!CertCompareCertificateName(kEncoding, const_cast<CERT_NAME_BLOB*>(&root.Subject),
                                    const_cast<CERT_NAME_BLOB*>(&root.Issuer)))
        return {};

    std::vector<Bytes> publisher = OrganisationFields(signer->pCertInfo->Subject);
    if (publisher.empty())
        return {};
    Bytes rootKey{'r', 'o', 'o', 't', 0};
    const Bytes key = PublicKeyBytes(root.SubjectPublicKeyInfo);
    rootKey.insert(rootKey.end(), key.begin(), key.end());
    publisher.push_back(std::move(rootKey));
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

}  // namespace

InstallationSigner ReadInstallationSigner(const std::wstring& installedProgram)
{
    using State = InstallationSigner::State;
    CHandle file = OpenDenyingWrites(installedProgram);
    if (!file.IsValid()) {
        const DWORD error = GetLastError();
        return {error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? State::InUse : State::Unreadable,
                {}};
    }
    switch (FindSignature(file.Get())) {
    case Signature::None:
        return {State::Unsigned, {}};
    case Signature::Present:
        if (std::vector<Bytes> publisher = ReadPublisher(installedProgram); !publisher.empty())
            return {State::Signed, std::move(publisher)};
        return {State::Unreadable, {}};
    default:
        return {State::Unreadable, {}};
    }
}

bool IsTrustedByInstallation(const std::wstring& path, const InstallationSigner& signer)
{
    if (signer.state == InstallationSigner::State::Unsigned)
        return true;
    if (signer.state != InstallationSigner::State::Signed || signer.publisher.empty())
        return false;
    CHandle file = OpenDenyingWrites(path);
    return file.IsValid() && PassesWinVerifyTrust(path, file.Get()) && ReadPublisher(path) == signer.publisher;
}
