#include "SUrl.h"

#include "SError.h"

#include <gtest/gtest.h>

TEST(SUrl, ParseHttpURLParts)
{
    struct Case
    {
        const wchar_t* url;
        const wchar_t* scheme;
        const wchar_t* host;
        int port;
        const wchar_t* path;
    } cases[] = {
        {L"https://host/a/b?x=1", L"https", L"host", 443, L"/a/b?x=1"},
        {L"http://host:8080/x", L"http", L"host", 8080, L"/x"},
        {L"https://host", L"https", L"host", 443, L""},
        {L"https://host:8443", L"https", L"host", 8443, L""},
        {L"HTTPS://host/x", L"https", L"host", 443, L"/x"},
        {L"https://host/x?a#frag", L"https", L"host", 443, L"/x?a"}, // a fragment is never sent
        {L"https://host?q=https://other/", L"https", L"host", 443, L"?q=https://other/"},
        {L"https://[::1]:8443/x", L"https", L"::1", 8443, L"/x"},
        {L"http://[fe80::1]/x", L"http", L"fe80::1", 80, L"/x"},
    };
    for (const Case& c : cases)
    {
        SString scheme, host, path;
        int port = 0;
        ASSERT_EQ(S_OK, ParseHttpURL(c.url, scheme, host, port, path)) << c.url;
        EXPECT_TRUE(scheme == c.scheme && host == c.host && path == c.path) << c.url << " " << host.CStr() << " "
                                                                             << path.CStr();
        EXPECT_EQ(c.port, port) << c.url;
    }
    struct Refused
    {
        const wchar_t* url;
        const wchar_t* text;
    } refused[] = {
        {L"ftp://host/x", L"ParseHttpURL_Protocol\nftp://host/x"},
        {L"https://user:password@host/x?sig=1", L"ParseHttpURL_UserInfo\nhttps://host/x\n"},
        {L"https://host:65979/x", L"ParseHttpURL_Port\nhttps://host:65979/x"}, // would wrap to 443
        {L"https://host:0/x", L"ParseHttpURL_Port"},
        {L"https://host:8a/x", L"ParseHttpURL_Port"},
    };
    for (const Refused& r : refused)
    {
        SString keep(L"keep"), host, path;
        int port = 0;
        EXPECT_EQ(E_FAIL, ParseHttpURL(r.url, keep, host, port, path));
        EXPECT_TRUE(keep == L"keep");
        EXPECT_TRUE(SError::Text().StartsWith(r.text)) << SError::Text().CStr();
        EXPECT_EQ(-1, SError::Text().Find(L"user:password"));
    }
}

TEST(SUrl, LocationsResolveAsRfc3986Says)
{
    const wchar_t* base = L"https://a.example/b/c/d?q";
    struct Case
    {
        const wchar_t* location;
        const wchar_t* resolved;
    } cases[] = {
        {L"g", L"https://a.example/b/c/g"},
        {L"./g", L"https://a.example/b/c/g"},
        {L"../g", L"https://a.example/b/g"},
        {L"../../../g", L"https://a.example/g"},
        {L"/g", L"https://a.example/g"},
        {L"//other.example/g", L"https://other.example/g"},
        {L"?y", L"https://a.example/b/c/d?y"},
        {L"g?x=https://evil.example/", L"https://a.example/b/c/g?x=https://evil.example/"},
        {L"g#frag", L"https://a.example/b/c/g"},
        {L"", L"https://a.example/b/c/d?q"},
        {L"HTTPS://Other.example/x", L"https://Other.example/x"},
        {L"http://plain.example/x", L"http://plain.example/x"},
        {L"https://s3.example/b/k?X-Sig=a/../b", L"https://s3.example/b/k?X-Sig=a/../b"}, // a query keeps its dots
        {L"https://s3.example/b/./k/../j?p=/./", L"https://s3.example/b/j?p=/./"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(ResolveUrlReference(base, c.location) == c.resolved)
            << c.location << " -> " << ResolveUrlReference(base, c.location).CStr();
}

TEST(SUrl, LoggedAddressesCarryNoSecrets)
{
    EXPECT_TRUE(UrlForLog(L"https://u:p@host/x?X-Amz-Signature=abc#f") == L"https://host/x");
    EXPECT_TRUE(UrlForLog(L"https://host/a@b") == L"https://host/a@b");
    EXPECT_TRUE(UrlForLog(L"https://host/x") == L"https://host/x");
}
