#!/bin/sh
# Writes the package's changelog (Debian's format, one entry for this build)
# on standard output: the commit it was built from and the subjects of the
# commits before it, as far as the clone holds them.
#
#   packaging/changelog.sh SOURCE_DIR VERSION DATE MAINTAINER
#
# DATE is in RFC 2822 form; MAINTAINER is "Name <address>".
set -eu
source_dir=$1
version=$2
date=$3
maintainer=$4

# Only the tree's own history: a tarball unpacked inside another clone has none.
commits=""
top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null || true)
if [ -n "$top" ] && [ "$(cd "$top" && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ]; then
    commits=$(git -C "$source_dir" log -12 --format='%h %s' 2>/dev/null || true)
fi

printf 'tavi (%s) unstable; urgency=medium\n\n' "$version"
if [ -n "$commits" ]; then
    head=$(printf '%s\n' "$commits" | head -1 | cut -d' ' -f1)
    printf '  * A build of commit %s; the door calls itself v1.01. Its latest\n' "$head"
    printf '    changes, newest first:\n'
    # Each subject a bullet, wrapped at 76 columns.
    printf '%s\n' "$commits" | cut -d' ' -f2- | awk '
        {
            line = "    - "; width = length(line)
            n = split($0, words, " ")
            for (i = 1; i <= n; i++) {
                if (width + length(words[i]) + 1 > 76 && width > 6) {
                    print line; line = "      "; width = 6
                }
                line = line (width > 6 ? " " : "") words[i]; width = length(line)
            }
            print line
        }'
else
    printf '  * A build of a source tree without its history; the door calls\n'
    printf '    itself v1.01.\n'
fi
printf '\n -- %s  %s\n' "$maintainer" "$date"
