"""Checks that every relative link of the README and of the guides in docs/
resolves, and fails naming each one that does not.

    doc_links.py README DOCS_DIR

A link is `[text](target)` or `![text](target)` outside code: indented
blocks, fenced blocks and `inline code` are left alone. A target that is a
URL (`scheme:`) is not followed. Any other target names a file or folder
relative to its page, which must lie inside the repository and exist; a
`#anchor` after a Markdown file, or alone for the page itself, must be the
anchor of one of that page's headings, made as the usual web renderers make
it (lower case, punctuation dropped, spaces as hyphens, a repeated heading
numbered -1, -2, ...).
"""
import re
import sys
from pathlib import Path

LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(([^)\s]+)\)")
URL = re.compile(r"^[a-z][a-z0-9+.-]*:", re.I)


def prose(text: str):
    """(line number, line, raw line) of the page's lines outside code; in
    the line, inline code is blanked."""
    fenced, previous_blank, in_indented = False, True, False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        if not line.strip():
            previous_blank = True
            continue
        indented = line.startswith("    ") and not line.lstrip().startswith(("-", "*"))
        in_indented = indented and (previous_blank or in_indented)
        previous_blank = False
        if in_indented:
            continue
        yield number, re.sub(r"`[^`]*`", "``", line), line


def anchors(page: Path):
    """The anchors of a page's headings."""
    seen, found = {}, set()
    for _, _, line in prose(page.read_text()):
        heading = re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not heading:
            continue
        slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        found.add(slug if count == 0 else f"{slug}-{count}")
    return found


def links(page: Path):
    """(line number, target) of every link of a page; a link may span two lines."""
    lines = list(prose(page.read_text()))
    for i, (number, line, _) in enumerate(lines):
        joined = line
        if i + 1 < len(lines) and lines[i + 1][0] == number + 1:
            joined = line + " " + lines[i + 1][1]
        for match in LINK.finditer(joined):
            if match.start() < len(line):  # a link that starts on this line
                yield number, match.group(2)


def broken(page: Path, root: Path):
    """Messages for every link of the page that does not resolve."""
    for number, target in links(page):
        if URL.match(target):
            continue
        path_text, _, anchor = target.partition("#")
        path = (page.parent / path_text).resolve() if path_text else page
        where = f"{page.relative_to(root)}:{number}: link '{target}'"
        if root not in path.parents and path != root:
            yield f"{where} leaves the repository"
        elif not path.exists():
            yield f"{where}: no such file {path.relative_to(root)}"
        elif anchor and path.suffix != ".md":
            yield f"{where}: an anchor into a file that is not a Markdown page"
        elif anchor and anchor not in anchors(path):
            yield f"{where}: {path.relative_to(root)} has no heading with the anchor #{anchor}"


def main(readme: str, docs: str) -> int:
    readme_path = Path(readme).resolve()
    root = readme_path.parent
    pages = [readme_path] + sorted(Path(docs).resolve().glob("*.md"))
    problems = [message for page in pages for message in broken(page, root)]
    for message in problems:
        print(message)
    count = sum(1 for page in pages for _ in links(page))
    print(f"{count} links in {len(pages)} pages, {len(problems)} broken")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
