#!/usr/bin/env bash
# The form of 50 MB texts, each a file of JSON, YAML and XML in several shapes: the Debian package index of this
# machine turned into a list of records (real values, lists of dependencies, descriptions of several lines), the
# XML files and the YAML files of this system one after the other inside one root, and generated deep and flat
# shapes. For each file, in turns and in fresh processes (LAEUFE times, five unless set): the document reader alone
# reading the file's text into the tree (the peer), and an editor window opening the text as a long file with the form
# asked for (bench_formular_gross --form: until the form shows, then the section tree navigated, a field
# clicked, a character typed with Return, undone and redone with Strg+Z and Umschalt+Strg+Z in the field, the
# field's member moved with Alt+Strg+↓ and that undone), and the same window opening the text in the text view
# and switched to the form once the text's check is shown (--text-form, the second way in; its milliseconds count
# from the click on "Formular"). WEGE picks the ways ("form text" unless set). Files of 2 MB (YAML) and 3.9 MB
# (JSON) lie between the colouring limit and 4 MiB: the editor holds them in its text view, not in the store.
# NAMEN picks files. Medians of the milliseconds, and the form's factor over the reader (limit 3); the longest
# pause of the window after the form showed (median and worst of the runs, limit 100 ms) with the step it fell
# in; the peak memory of the window's process above what it held before the text was read, against the file's
# size (limit 3, on either way in), over the whole run and as the first field edit left it (the character typed
# with Return, its change in and the text's check shown). The load average stands beside every line: the machine
# may be shared.
#   bash bench/formular_gross.sh [BUILD-ORDNER]
# With NUR_DATEIEN=ORDNER it only writes the files into that folder (for other benches) and keeps them; with
# DATEIEN=ORDNER it measures the files written so before.
set -euo pipefail
bau=${1:-build}
if [ -n "${NUR_DATEIEN:-}" ]; then
  ordner=$NUR_DATEIEN
  mkdir -p "$ordner"
elif [ -n "${DATEIEN:-}" ]; then
  ordner=$DATEIEN
else
  ordner=$(mktemp -d)
  trap 'rm -rf "$ordner"' EXIT
fi
. "$(dirname "${BASH_SOURCE[0]}")/zeit.sh"
eigene_umgebung "$ordner"
LAEUFE=${LAEUFE:-5}
b="$bau/bench/bench_formular_gross"
# Both run with the malloc setting that the file manager starts its editors with (editorprozess).
tunables=glibc.malloc.hugetlb=1

[ -z "${DATEIEN:-}" ] || schon=1
if [ -z "${schon:-}" ]; then
# The package index of this machine's package lists (the largest), as it is.
pakete=""
for f in /var/lib/apt/lists/*_Packages*; do
  [ -s "$f" ] || continue
  [ -z "$pakete" ] || [ "$(stat -c %s "$f")" -gt "$(stat -c %s "$pakete")" ] && pakete=$f
done
if [ -n "$pakete" ]; then
  /usr/lib/apt/apt-helper cat-file "$pakete" > "$ordner/Packages"
else
  echo "keine Paketliste in /var/lib/apt/lists: die Formen »pakete« fehlen" >&2
fi

python3 - "$ordner" <<'PY'
import json, os, sys, xml.parsers.expat
from xml.sax.saxutils import escape, quoteattr
ordner = sys.argv[1]
GRENZE = 50_000_000

def schreiben(name, stuecke, kopf="", fuss="", grenze=GRENZE):
    n = len(kopf.encode()) + len(fuss.encode())
    with open(os.path.join(ordner, name), "w", encoding="utf-8") as aus:
        aus.write(kopf)
        for s in stuecke:
            g = len(s.encode())
            if n + g > grenze:
                break
            aus.write(s)
            n += g
        aus.write(fuss)

# The package index: records of "Key: value" lines, continuation lines indented; the dependency lists and the tags
# as lists.
def saetze():
    pfad = os.path.join(ordner, "Packages")
    if not os.path.exists(pfad):
        return
    for block in open(pfad, encoding="utf-8", errors="replace").read().split("\n\n"):
        if not block.strip():
            continue
        s, key = {}, None
        for z in block.split("\n"):
            if z.startswith(" ") and key:
                s[key] += "\n" + z[1:]
            else:
                key, _, v = z.partition(":")
                s[key] = v.strip()
        for k in ("Depends", "Pre-Depends", "Recommends", "Suggests", "Breaks", "Replaces", "Provides", "Conflicts"):
            if k in s:
                s[k] = [d.strip() for d in s[k].split(",")]
        if "Tag" in s:
            s["Tag"] = [t.strip() for t in s["Tag"].replace("\n", " ").split(",") if t.strip()]
        yield s

def yaml_wert(v):
    if v == "" or any(c in v for c in ":#{}[],&*!|>'\"%@`\t") or v[0] in "-?" or v.strip() != v or \
            v.lower() in ("yes", "no", "true", "false", "null", "on", "off", "~", "y", "n"):
        return json.dumps(v, ensure_ascii=False)
    try:
        float(v)
        return json.dumps(v)
    except ValueError:
        return v

def yaml_satz(s):
    t, erst = [], True
    for k, v in s.items():
        p = "  - " if erst else "    "
        erst = False
        if isinstance(v, list):
            t.append(f"{p}{k}:\n" + "".join(f"      - {yaml_wert(x)}\n" for x in v))
        elif "\n" in v:
            t.append(f"{p}{k}: |\n" + "".join(f"      {x}\n" if x.strip() else "\n" for x in v.split("\n")))
        else:
            t.append(f"{p}{k}: {yaml_wert(v)}\n")
    return "".join(t)

def xml_satz(s):
    t = f'  <paket name={quoteattr(s.get("Package", ""))}>\n'
    for k, v in s.items():
        if k == "Package":
            continue
        if isinstance(v, list):
            t += f"    <{k}>\n" + "".join(f"      <eintrag>{escape(x)}</eintrag>\n" for x in v) + f"    </{k}>\n"
        else:
            t += f"    <{k}>{escape(v)}</{k}>\n"
    return t + "  </paket>\n"

if os.path.exists(os.path.join(ordner, "Packages")):
    def json_pakete():
        erst = True
        for s in saetze():
            t = "  " + json.dumps(s, ensure_ascii=False, indent=2).replace("\n", "\n  ")
            yield t if erst else ",\n" + t
            erst = False
    schreiben("pakete.json", json_pakete(), "[\n", "\n]\n")
    schreiben("pakete.yaml", (yaml_satz(s) for s in saetze()), "# Die Pakete dieses Rechners\npakete:\n")
    schreiben("pakete.xml", (xml_satz(s) for s in saetze()), '<?xml version="1.0" encoding="UTF-8"?>\n<pakete>\n', "</pakete>\n")
    # Between the colouring limit and the store's 4 MiB: the text view holds them.
    schreiben("pakete-2m.yaml", (yaml_satz(s) for s in saetze()), "# Die Pakete dieses Rechners\npakete:\n", "", 2_000_000)
    schreiben("pakete-3m9.json", json_pakete(), "[\n", "\n]\n", 3_900_000)

# The XML files of this system (MIME types, catalogues, font and bus configuration, policies), each one's root
# element as expat reads it alone, one after the other and again, inside one root.
def wurzel(pfad):
    t = open(pfad, encoding="utf-8", errors="strict").read()
    a = 0
    while True:
        a = t.find("<", a)
        if a < 0 or a + 1 >= len(t) or t[a + 1] not in "?!":
            break
        if t.startswith("<!--", a):
            e, n = t.find("-->", a), 3
        elif t.startswith("<!DOCTYPE", a) and 0 <= t.find("[", a) < t.find(">", a):
            e, n = t.find("]>", a), 2
        else:
            e, n = t.find(">", a), 1
        if e < 0:
            return None
        a = e + n
    if a < 0:
        return None
    w = t[a:]
    try:
        xml.parsers.expat.ParserCreate().Parse(w, True)
    except Exception:
        return None
    return w.rstrip() + "\n"
wurzeln = []
for o in ("/usr/share/mime/packages", "/usr/share/xml", "/etc/fonts", "/usr/share/fontconfig", "/usr/share/dbus-1",
          "/usr/share/polkit-1", "/usr/share/glib-2.0"):
    for d, _, namen in sorted(os.walk(o)):
        for n in sorted(namen):
            if n.endswith((".xml", ".conf", ".policy")):
                try:
                    w = wurzel(os.path.join(d, n))
                except (OSError, UnicodeDecodeError):
                    w = None
                if w:
                    wurzeln.append(w)
if wurzeln:
    def immer():
        while True:
            yield from wurzeln
    schreiben("system.xml", immer(), '<?xml version="1.0" encoding="UTF-8"?>\n<sammlung>\n', "</sammlung>\n")

# The YAML files of this system (configuration, schemas, command descriptions), each one's root an item of one
# list, one after the other and again. Left out: files of several documents or with directives, anchors or tabs,
# and those whose item would not read as the file does (PyYAML, when there is one, decides).
try:
    import yaml as pyyaml
except ImportError:
    pyyaml = None
    print("kein PyYAML: die Form »system.yaml« fehlt", file=sys.stderr)
def yaml_eintrag(pfad):
    lader = getattr(pyyaml, "CSafeLoader", pyyaml.SafeLoader)
    try:
        t = open(pfad, encoding="utf-8", errors="strict").read()
    except (OSError, UnicodeDecodeError):
        return None
    if "\t" in t or t.lstrip().startswith(("%", "---")) or "\n---" in t or "\n..." in t:
        return None
    try:
        ereignisse = list(pyyaml.parse(t, Loader=lader))
        if any(isinstance(e, pyyaml.AliasEvent) or getattr(e, "anchor", None) for e in ereignisse):
            return None
        art = [e for e in ereignisse if isinstance(e, (pyyaml.MappingStartEvent, pyyaml.SequenceStartEvent, pyyaml.ScalarEvent))]
        if not art or isinstance(art[0], pyyaml.ScalarEvent):
            return None
        zeilen = t.rstrip("\n").split("\n")
        eintrag = "  - " + zeilen[0] + "\n" + "".join(("    " + z if z.strip() else "") + "\n" for z in zeilen[1:])
        if pyyaml.load("dateien:\n" + eintrag, Loader=lader)["dateien"][0] != pyyaml.load(t, Loader=lader):
            return None
    except Exception:
        return None
    return eintrag
eintraege = []
if pyyaml:
    for o in ("/etc", "/usr/share", "/usr/lib"):
        for d, _, namen in sorted(os.walk(o)):
            for n in sorted(namen):
                if n.endswith((".yaml", ".yml")):
                    e = yaml_eintrag(os.path.join(d, n))
                    if e:
                        eintraege.append(e)
if eintraege:
    def immer_yaml():
        while True:
            yield from eintraege
    schreiben("system.yaml", immer_yaml(), "# Die YAML-Dateien dieses Rechners\ndateien:\n")

# Deep: records nested twelve levels, a few values on each level. Flat: one mapping of a million keys and more.
TIEFE = 12
def tief_json(i):
    def ebene(t):
        innen = f', "weiter": {ebene(t + 1)}' if t < TIEFE else ""
        return f'{{"stufe": {t}, "name": "Teil {i}.{t}", "an": {"true" if (i + t) % 2 else "false"}{innen}}}'
    return ("  " if i == 0 else ",\n  ") + ebene(1)
schreiben("tief.json", (tief_json(i) for i in range(10**9)), "[\n", "\n]\n")
def tief_yaml_satz(i):
    zeilen = []
    for s in range(1, TIEFE + 1):
        e = "  " + "  " * (s - 1)
        kopf = "- " if s == 1 else "  "
        zeilen.append(f"{e[:-2]}{kopf}stufe: {s}\n{e}name: 'Teil {i}.{s}'\n")
        if s < TIEFE:
            zeilen.append(f"{e}weiter:\n")
    return "".join(zeilen)
schreiben("tief.yaml", (tief_yaml_satz(i) for i in range(10**9)), "teile:\n")
def tief_xml(i):
    auf = "".join(f'<stufe nr="{s}"><name>Teil {i}.{s}</name>' for s in range(1, TIEFE + 1))
    return "  " + auf + "</stufe>" * TIEFE + "\n"
schreiben("tief.xml", (tief_xml(i) for i in range(10**9)), '<?xml version="1.0" encoding="UTF-8"?>\n<teile>\n', "</teile>\n")
schreiben("flach.json", ((", " if i else "") + f'\n  "schluessel_{i}": "Wert {i}"' for i in range(10**9)), "{", "\n}\n")
schreiben("flach.yaml", (f"schluessel_{i}: Wert {i}  # zu {i}\n" for i in range(10**9)), "# Flach\n")
schreiben("flach-2m.yaml", (f"schluessel_{i}: Wert {i}  # zu {i}\n" for i in range(10**9)), "# Flach\n", "", 2_000_000)
schreiben("tief-3m9.json", (tief_json(i) for i in range(10**9)), "[\n", "\n]\n", 3_900_000)
schreiben("flach.xml", (f'  <e{i} a="{i}">Wert {i}</e{i}>\n' for i in range(10**9)), '<?xml version="1.0"?>\n<flach>\n', "</flach>\n")
PY
fi
[ -z "${NUR_DATEIEN:-}" ] || exit 0

spalte() { cut -d' ' -f"$1" | median; }
groesste() { cut -d' ' -f"$1" | sort -n | tail -1; }
wege=${WEGE:-form text}
printf '%-12s %-5s %9s %10s %7s %10s %10s %-12s %9s %8s %7s %9s %7s  %s\n' Datei Weg Lesen-ms Formular-ms Faktor Pause-ms Pause-max Schritt Spitze-MB Datei-MB Faktor Feld-MB Faktor Last
for name in ${NAMEN:-pakete-2m.yaml flach-2m.yaml pakete-3m9.json tief-3m9.json pakete.json tief.json flach.json pakete.yaml tief.yaml flach.yaml system.yaml system.xml pakete.xml tief.xml flach.xml}; do
  f="$ordner/$name"
  [ -s "$f" ] || continue
  : > "$ordner/lesen"
  for weg in $wege; do : > "$ordner/form.$weg"; done
  for ((i = 0; i < LAEUFE; i++)); do
    GLIBC_TUNABLES=$tunables "$b" --lesen "$f" >> "$ordner/lesen"
    for weg in $wege; do
      case $weg in
        form) GLIBC_TUNABLES=$tunables "$b" --form "$f" >> "$ordner/form.$weg" ;;
        text) GLIBC_TUNABLES=$tunables "$b" --text-form "$f" >> "$ordner/form.$weg" ;;
        *) echo "unbekannter Weg: $weg" >&2; exit 2 ;;
      esac
    done
  done
  lesen=$(spalte 1 < "$ordner/lesen")
  for weg in $wege; do
    g="$ordner/form.$weg"
    form=$(spalte 1 < "$g")
    pause=$(spalte 2 < "$g")
    pause_max=$(groesste 2 < "$g")
    schritt=$(sort -n -k2 "$g" | tail -1 | cut -d' ' -f3)
    spitze=$(spalte 4 < "$g")
    datei=$(spalte 5 < "$g")
    feld=$(spalte 6 < "$g")
    printf '%-12s %-5s %9.0f %10.0f %7.2f %10.1f %10.1f %-12s %9.0f %8.1f %7.2f %9.0f %7.2f  %s\n' "$name" "$weg" "$lesen" "$form" \
      "$(awk -v a="$form" -v b="$lesen" 'BEGIN { print a / b }')" "$pause" "$pause_max" "$schritt" "$spitze" "$datei" \
      "$(awk -v a="$spitze" -v b="$datei" 'BEGIN { print a / b }')" "$feld" "$(awk -v a="$feld" -v b="$datei" 'BEGIN { print a / b }')" \
      "$(cut -d' ' -f1-3 /proc/loadavg)"
  done
done
