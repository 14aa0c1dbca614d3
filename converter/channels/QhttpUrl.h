#pragma once
// Address helpers of the QHTTP client: the host part that link expansion
// compares, the simplified form of a link, and the "file:" address of a local
// path.

#include <string>
#include <string_view>

namespace quon {

// The text after "scheme:" and "//" up to the next '/', the fragment cut
// first; user info and port kept, case kept: "http://a.b:8080/x#y" gives
// "a.b:8080". Empty when the address has no "//" part.
std::string QHTTPClient_GetHost(std::string_view url);

// The canonical form of an address that the server also uses (lower-case
// scheme and host, no default port, no "/./", "seg/../" or "//" in the path
// before any ';', '?' or '#'). Never longer than the address; the address
// itself is never modified.
std::string QHTTPClient_SimplifyURL(std::string_view url);

// The address with every byte up to the blank, and DEL, written as %XX
// (upper-case hex): such a byte would end or split a request or list line.
std::string QHTTPClient_EncodeControlBytes(std::string_view url);

// "file:" + the path with every byte other than A-Z a-z 0-9 * + - . / @ _
// written as %XX: "/home/u/a b~.html" gives "file:/home/u/a%20b%7E.html".
std::string QHTTPClient_LocalToURL(std::string_view path);

}  // namespace quon
