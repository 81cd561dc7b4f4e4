// MessageUrlSchemes.h: the URL schemes of the program's own web pages (message bodies, item and
// print pages) and their registration with Qt WebEngine.
//
//   SCHEME           SYNTAX   WHAT IT NAMES
//   "cid"            path     an inline part of the message by its Content-ID, as message HTML
//                             writes it ("cid:part1@example")
//   "pastedcid"      path     the same, as some mail programs write it for pasted images
//   "quz"            path     the same again: a message page loads "cid:" images through "quz"
//   "pststrell"      host     the program's own images in item pages ("pststrell://photo-1")
//   "pststrell-body" host     the base URL of message and print pages (a fixed placeholder, so
//                             that relative references never reach the file system or the web)
//
// All of them are local schemes: web content from elsewhere can never load them. Pages under the
// body scheme may load the other four. The handlers that serve them belong to the message viewer.
//
// registerMessageUrlSchemes() must run in main() before the QApplication exists (Qt WebEngine
// takes scheme registrations only then); a second call does nothing. It also turns on the web
// engine's private-network rules (withPrivateNetworkRules) for every page of the process.
#pragma once

#include <QByteArray>
#include <QList>

namespace messageurlschemes
{

inline constexpr char kCid[] = "cid";
inline constexpr char kPastedCid[] = "pastedcid";
inline constexpr char kQuz[] = "quz";
inline constexpr char kPststrell[] = "pststrell";
inline constexpr char kBody[] = "pststrell-body";

// The five scheme names, in the order of the table above.
QList<QByteArray> schemeNames();

// Registers the five schemes with Qt WebEngine and adds withPrivateNetworkRules to the
// environment's QTWEBENGINE_CHROMIUM_FLAGS. Before the QApplication exists, once.
void registerMessageUrlSchemes();
// `flags` (web engine command-line flags) with the engine's features that keep pages off
// loopback and private addresses by name turned on, merged into an --enable-features present.
QByteArray withPrivateNetworkRules(const QByteArray &flags);

} // namespace messageurlschemes
