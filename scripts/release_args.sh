# Sourced by scripts/package.sh and scripts/windows.sh, which take the same arguments:
#   [--version X.Y.Z] [--shelf] [-DNAME=VALUE ...]

# read_release_args <script name> "$@" sets version, shelf and settings, or ends with status 2.
read_release_args() {
  local name=$1
  shift
  version="" shelf=0 settings=()
  while (($#)); do
    case $1 in
      --version) version=${2:?--version needs a version such as 0.2.1}; shift 2 ;;
      --version=*) version=${1#--version=}; shift ;;
      --shelf) shelf=1; shift ;;
      -D*) settings+=("$1"); shift ;;
      *) echo "usage: scripts/$name.sh [--version X.Y.Z] [--shelf] [-DNAME=VALUE ...]" >&2; exit 2 ;;
    esac
  done
  if [[ -n $version && ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "$name: --version takes MAJOR.MINOR.PATCH, not \"$version\"" >&2
    exit 2
  fi
}

# forget_unnamed <setting>... sets forget to unset each setting the arguments do not give, so that
# it takes its default whatever an earlier run left in the build folder.
forget_unnamed() {
  forget=()
  local name
  for name in "$@"; do
    [[ " ${settings[*]} " == *" -D$name"[=:]* ]] || forget+=("-U$name")
  done
}
