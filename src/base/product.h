// The product's fixed names, shared by every module that shows or sends them.
#pragma once

#include <string_view>

namespace sorvane::product {

inline constexpr std::string_view kName = "Sorvane";
inline constexpr std::string_view kVersion = "2.3.1";
/// The application identifier: the data folder's name and the credential store's service.
inline constexpr std::string_view kIdentifier = "com.ashgrove.sorvane";
/// Sent with publishing and site requests.
inline constexpr std::string_view kPublishUserAgent = "Sorvane/2.3.1";
/// Sent when fetching web images for exports.
inline constexpr std::string_view kImageUserAgent = "Sorvane/1.1";
/// Name of the roaming configuration folder (legacy credential files live there).
inline constexpr std::string_view kConfigFolderName = "sorvane";
/// Name of the document library folder in the home folder.
inline constexpr std::string_view kLibraryFolderName = "Sorvane";

}  // namespace sorvane::product
