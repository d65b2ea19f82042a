#!/usr/bin/env bash
# Fetches the WebView2 SDK (NuGet package Microsoft.Web.WebView2, one pinned version) into a cache
# outside the clone and prints its folder as the last line. Nothing of it is ever committed.
#
# The package comes through the machine's own NuGet configuration: a restore of a tiny generated
# project that only downloads the package (PackageDownload), so no .NET target is involved.
#
# The SDK's WebView2.h includes "EventToken.h", which MinGW-w64 ships as <eventtoken.h>; on a
# case-sensitive file system the cache gets a one-line forwarding header in mingw-include/.
# WebView2EnvironmentOptions.h needs WRL's <wrl/implements.h>, which MinGW-w64 lacks: the program
# implements ICoreWebView2EnvironmentOptions itself instead of including that header.
#
# Layout of the printed folder:
#   native/include/WebView2.h, native/include/WebView2EnvironmentOptions.h   the SDK headers
#   native/x64/WebView2Loader.dll                                           the loader shipped beside the program
#   native/x64/WebView2LoaderStatic.lib, native/x64/WebView2Loader.dll.lib  MSVC-only; not used
#   mingw-include/EventToken.h                                              the forwarding header
set -euo pipefail

version=${STARVANE_WEBVIEW2_VERSION:-1.0.4314.35}
root=${XDG_CACHE_HOME:-$HOME/.cache}/starvane-companion/webview2/$version
stamp=$root/.complete

say() { echo "windows_sdk: $*" >&2; }

if [[ ! -f $stamp ]]; then
  command -v dotnet >/dev/null || { say "dotnet is needed to fetch the WebView2 SDK from NuGet"; exit 1; }
  rm -rf "$root"
  mkdir -p "$root/restore" "$root/mingw-include"
  # The target framework only has to be one the installed .NET SDK knows; nothing is built.
  major=$(dotnet --version | cut -d. -f1)
  cat >"$root/restore/fetch.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net${major}.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
  say "fetching Microsoft.Web.WebView2 $version from NuGet"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$root/restore/fetch.csproj" --packages "$root/packages" -v quiet >&2
  pkg=$root/packages/microsoft.web.webview2/$version
  for f in build/native/include/WebView2.h build/native/include/WebView2EnvironmentOptions.h \
    build/native/x64/WebView2Loader.dll; do
    [[ -f $pkg/$f ]] || { say "the package has no $f"; exit 1; }
  done
  ln -sfn "packages/microsoft.web.webview2/$version/build/native" "$root/native"
  printf '%s\n' '/* MinGW-w64 names this header in lower case. */' '#include <eventtoken.h>' \
    >"$root/mingw-include/EventToken.h"
  touch "$stamp"
fi

say "WebView2 SDK $version in $root"
say "  headers: $root/native/include (WebView2.h, WebView2EnvironmentOptions.h) and $root/mingw-include"
say "  loader:  $root/native/x64/WebView2Loader.dll (loaded at run time; static .lib is MSVC-only)"
echo "$root"
