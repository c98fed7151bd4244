#!/usr/bin/env bash
# Checks zentix-demodb on small SQLite builds with the sqlite3 command-line tool.
# Usage: demodb-test.sh CASE TOOL WORKDIR REPO
#   build        builds the shared databases the other cases read (the ctest fixture)
#   determinism  same options give the same table contents; --scale multiplies employees
#   variety      the shapes of real payroll data the report has to cope with are all there
#   report       the report's detail and grouped statements return rows for a month
#   index        the detail statement reaches NM_ACUMU through its contract index
#   files        an existing file refused without --force, temporary files, command-line and
#                connection errors
#   script       scripts/demo-db builds once and then leaves the database alone
#   postgresql   in a throwaway server: tables the builder did not make (unmarked) are refused and
#                kept unless --replace, its own are rebuilt, only the creation schema is looked at;
#                the build holds what the SQLite build holds (exit 77, skipped, when
#                scripts/pg-test-server or PostgreSQL is not there)
set -uo pipefail

case_name=$1 tool=$2 work=$3 repo=$4
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
q() { sqlite3 -batch -noheader "$1" "$2"; }
# expect LABEL DB QUERY EXPECTED
expect() {
  local got
  got=$(q "$2" "$3" 2>&1)
  [ "$got" == "$4" ] || fail "$1: expected '$4', got '$got'"
}

a="$work/a.db"   # --year 2024, scale 1
b="$work/b.db"   # the same options again
s2="$work/s2.db" # --year 2024, scale 2

# The report's statements, parameters replaced by literals.
report_where() { # PROTOTYPE FROM TO
  cat <<SQL
FROM NM_ACUMU A, NM_CONTR B, NM_TNOMI C, GN_NIVEL D, NM_CONCE E, BI_EMPLE F WHERE (A.COD_EMPR = B.COD_EMPR) AND (A.COD_EMPL = B.COD_EMPL) AND (A.NRO_CONT = B.NRO_CONT) AND (B.COD_EMPR = C.COD_EMPR) AND (B.COD_TNOM = C.COD_TNOM) AND (B.COD_EMPR = F.COD_EMPR) AND (B.COD_EMPL = F.COD_EMPL) AND (A.COD_EMPR = E.COD_EMPR) AND (A.COD_CONC = E.COD_CONC) AND (B.COD_EMPR = D.COD_EMPR) AND (B.COD_ARBO = D.COD_ARBO) AND (B.IDE_ARBO = D.IDE_ARBO) AND (D.NUM_NIVE = 1) AND (B.COD_NIV1 = D.COD_NIVE) AND (B.IND_ACTI = 'A') AND NOT (EXISTS (SELECT P.* FROM NM_PROTO P WHERE (P.COD_EMPR = A.COD_EMPR) AND (P.COD_CONC = A.COD_CONC) AND (P.COD_PROT = $1))) AND (A.FEC_FINA >= '$2') AND (A.FEC_FINA <= '$3') AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))
SQL
}
detail() {
  echo "SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, B.TIP_CONT, B.COD_AREA, C.COD_TNOM, F.SEX_EMPL, B.COD_NIV1, D.NOM_NIVE, A.COD_CCOS, A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC, A.VAL_ACUM, A.CAN_ACUM $(report_where "$@")"
}
grouped() {
  echo "SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, B.TIP_CONT, B.COD_AREA, C.COD_TNOM, F.SEX_EMPL, B.COD_NIV1, D.NOM_NIVE, B.COD_CCOS, A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC, SUM(VAL_ACUM), SUM(CAN_ACUM) $(report_where "$@") GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, F.NOM_EMPL, F.APE_EMPL, F.COD_INTE, B.TIP_CONT, B.COD_AREA, C.COD_TNOM, F.SEX_EMPL, B.COD_NIV1, D.NOM_NIVE, B.COD_CCOS, A.FEC_ACUM, A.FEC_FINA, A.COD_CONC, E.NOM_CONC, E.TIP_CONC"
}

case "$case_name" in
build)
  rm -rf "$work" && mkdir -p "$work" || exit 1
  "$tool" --sqlite "$a" --year 2024 --quiet || fail "build of a.db"
  "$tool" --sqlite "$b" --year 2024 --quiet || fail "build of b.db"
  "$tool" --sqlite "$s2" --year 2024 --scale 2 --quiet || fail "build of s2.db"
  ;;

determinism)
  # The dump covers every table, index and the ANALYZE statistics.
  sqlite3 "$a" .dump > "$work/a.sql" && sqlite3 "$b" .dump > "$work/b.sql" || fail "dump"
  [ -s "$work/a.sql" ] && cmp -s "$work/a.sql" "$work/b.sql" || fail "two builds with the same options differ"
  for company in 1 2 3; do
    n1=$(q "$a" "SELECT count(*) FROM BI_EMPLE WHERE COD_EMPR = $company")
    n2=$(q "$s2" "SELECT count(*) FROM BI_EMPLE WHERE COD_EMPR = $company")
    [ "$n1" -gt 0 ] && [ "$n2" -eq $((2 * n1)) ] || fail "company $company: $n1 employees at scale 1, $n2 at scale 2"
  done
  # Scaling adds employees; the first ones keep their data.
  expect "scale 2 keeps the scale-1 employees" "$s2" \
    "ATTACH '$a' AS one; SELECT count(*) FROM one.BI_EMPLE o JOIN main.BI_EMPLE m USING (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL)" \
    "$(q "$a" "SELECT count(*) FROM BI_EMPLE")"
  ;;

variety)
  # LABEL # QUERY # EXPECTED
  while IFS="#" read -r label query expected; do
    [ -n "$label" ] && expect "$label" "$a" "$query" "$expected"
  done <<'CASES'
at least three companies, company 1 the biggest#SELECT count(*) >= 3 AND max(n) = (SELECT count(*) FROM BI_EMPLE WHERE COD_EMPR = 1) FROM (SELECT count(*) n FROM BI_EMPLE GROUP BY COD_EMPR)#1
active and inactive contracts#SELECT group_concat(IND_ACTI, '') FROM (SELECT DISTINCT IND_ACTI FROM NM_CONTR ORDER BY 1)#AI
employees with two contracts, both kinds#SELECT count(DISTINCT k) FROM (SELECT group_concat(IND_ACTI, '') k FROM NM_CONTR GROUP BY COD_EMPR, COD_EMPL HAVING count(*) = 2)#2
every payroll letter, and some the report never selects#SELECT group_concat(TIP_NOMI, '') FROM (SELECT DISTINCT TIP_NOMI FROM NM_ACUMU ORDER BY 1)#ACDELNPVXZ
level-1 names longer than 8 characters in every company#SELECT count(DISTINCT COD_EMPR) FROM GN_NIVEL WHERE NUM_NIVE = 1 AND length(NOM_NIVE) > 8#3
level codes repeat across levels#SELECT count(*) > 0 FROM GN_NIVEL a JOIN GN_NIVEL b ON a.COD_EMPR = b.COD_EMPR AND a.COD_NIVE = b.COD_NIVE AND a.NUM_NIVE = 1 AND b.NUM_NIVE = 2#1
surnames with apostrophes#SELECT count(*) > 0 FROM BI_EMPLE WHERE APE_EMPL LIKE '%''%'#1
names with accents and ñ#SELECT count(*) > 0 FROM BI_EMPLE WHERE APE_EMPL LIKE '%ñ%' AND (NOM_EMPL || APE_EMPL) GLOB '*[áéíóúÁÉÍÓÚ]*'#1
some null internal codes#SELECT count(*) > 0 AND count(*) < (SELECT count(*) FROM BI_EMPLE) FROM BI_EMPLE WHERE COD_INTE IS NULL#1
document types and sexes#SELECT count(DISTINCT TIP_DOCU) >= 2 AND count(DISTINCT SEX_EMPL) = 2 FROM BI_EMPLE#1
several contract types and payroll classes#SELECT count(DISTINCT TIP_CONT) >= 3 AND count(DISTINCT COD_TNOM) >= 3 FROM NM_CONTR#1
about forty concepts#SELECT count(*) BETWEEN 35 AND 45 FROM NM_CONCE WHERE COD_EMPR = 1#1
prototypes with Spanish names#SELECT NOM_PROT FROM NM_TPROT WHERE COD_EMPR = 1 AND COD_PROT = 1#Prototipo Nómina Quincenal
nulls in COD_CCOS, CAN_ACUM and VAL_ACUM#SELECT sum(COD_CCOS IS NULL) > 0 AND sum(CAN_ACUM IS NULL) > 0 AND sum(VAL_ACUM IS NULL) > 0 FROM NM_ACUMU#1
the same concept twice on one payment date#SELECT count(*) > 0 FROM (SELECT 1 FROM NM_ACUMU GROUP BY COD_EMPR, COD_EMPL, NRO_CONT, COD_CONC, FEC_FINA HAVING count(*) > 1)#1
negative deductions and values with cents#SELECT sum(VAL_ACUM < 0) > 0 AND sum(round(abs(VAL_ACUM) * 100) % 100 <> 0) > 0 FROM NM_ACUMU#1
values have at most two decimals#SELECT count(*) FROM NM_ACUMU WHERE abs(VAL_ACUM * 100 - round(VAL_ACUM * 100)) > 1e-6 OR abs(CAN_ACUM * 100 - round(CAN_ACUM * 100)) > 1e-6#0
payment dates at midnight mostly, some with a time of day#SELECT sum(substr(FEC_FINA, 12) = '00:00:00') > 10 * sum(substr(FEC_FINA, 12) <> '00:00:00') AND sum(substr(FEC_FINA, 12) <> '00:00:00') > 0 FROM NM_ACUMU#1
date-times are text YYYY-MM-DD HH:MM:SS#SELECT count(*) FROM NM_ACUMU WHERE typeof(FEC_FINA) <> 'text' OR typeof(FEC_ACUM) <> 'text' OR NOT FEC_FINA GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]' OR NOT FEC_ACUM GLOB '[0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]' OR datetime(FEC_FINA) IS NOT FEC_FINA#0
settlement a few days before payment#SELECT count(*) FROM NM_ACUMU WHERE NOT (julianday(FEC_FINA) - julianday(FEC_ACUM) BETWEEN 0.5 AND 7)#0
payments cover the year before --year and --year#SELECT substr(min(FEC_FINA), 1, 7) || ' ' || substr(max(FEC_FINA), 1, 7) FROM NM_ACUMU#2023-01 2024-12
a few thousand values in each year#SELECT sum(FEC_FINA < '2024-01-01 00:00:00') BETWEEN 2000 AND 5000 AND sum(FEC_FINA >= '2024-01-01 00:00:00') BETWEEN 2000 AND 5000 FROM NM_ACUMU#1
NUM_ACUM numbers each company's values 1..n#SELECT count(*) FROM (SELECT COD_EMPR FROM NM_ACUMU GROUP BY COD_EMPR HAVING min(NUM_ACUM) <> 1 OR max(NUM_ACUM) <> count(*))#0
no value without its contract or concept#SELECT count(*) FROM NM_ACUMU A WHERE NOT EXISTS (SELECT 1 FROM NM_CONTR B WHERE B.COD_EMPR = A.COD_EMPR AND B.COD_EMPL = A.COD_EMPL AND B.NRO_CONT = A.NRO_CONT) OR NOT EXISTS (SELECT 1 FROM NM_CONCE E WHERE E.COD_EMPR = A.COD_EMPR AND E.COD_CONC = A.COD_CONC)#0
no contract without its employee, payroll class or level#SELECT count(*) FROM NM_CONTR B WHERE NOT EXISTS (SELECT 1 FROM BI_EMPLE F WHERE F.COD_EMPR = B.COD_EMPR AND F.COD_EMPL = B.COD_EMPL) OR NOT EXISTS (SELECT 1 FROM NM_TNOMI C WHERE C.COD_EMPR = B.COD_EMPR AND C.COD_TNOM = B.COD_TNOM) OR NOT EXISTS (SELECT 1 FROM GN_NIVEL D WHERE D.COD_EMPR = B.COD_EMPR AND D.COD_ARBO = B.COD_ARBO AND D.IDE_ARBO = B.IDE_ARBO AND D.NUM_NIVE = 1 AND D.COD_NIVE = B.COD_NIV1)#0
prototype concepts exist#SELECT count(*) FROM NM_PROTO P WHERE NOT EXISTS (SELECT 1 FROM NM_CONCE E WHERE E.COD_EMPR = P.COD_EMPR AND E.COD_CONC = P.COD_CONC) OR NOT EXISTS (SELECT 1 FROM NM_TPROT T WHERE T.COD_EMPR = P.COD_EMPR AND T.COD_PROT = P.COD_PROT)#0
CASES
  ;;

report)
  month=$(q "$a" "SELECT count(*) FROM ($(detail 0 '2024-03-01 00:00:00' '2024-03-31 23:59:59'))")
  [ "$month" -gt 100 ] || fail "detail statement over March 2024 gave $month rows"
  excluded=$(q "$a" "SELECT count(*) FROM ($(detail 1 '2024-03-01 00:00:00' '2024-03-31 23:59:59'))")
  [ "$excluded" -gt 0 ] && [ "$excluded" -lt "$month" ] || fail "prototype 1 should remove some of the $month rows, left $excluded"
  # The report keeps active contracts and selected letters only: fewer rows than the month holds.
  all=$(q "$a" "SELECT count(*) FROM NM_ACUMU WHERE FEC_FINA BETWEEN '2024-03-01 00:00:00' AND '2024-03-31 23:59:59'")
  [ "$month" -lt "$all" ] || fail "detail statement returned $month of the month's $all values; nothing filtered"
  groups=$(q "$a" "SELECT count(*) FROM ($(grouped 0 '2024-03-01 00:00:00' '2024-03-31 23:59:59'))")
  [ "$groups" -gt 0 ] && [ "$groups" -le "$month" ] || fail "grouped statement gave $groups groups for $month rows"
  year=$(q "$a" "SELECT count(*) FROM ($(detail 0 '2023-01-01 00:00:00' '2023-12-31 23:59:59'))")
  [ "$year" -gt "$month" ] || fail "detail statement over 2023 gave $year rows"
  ;;

index)
  plan=$(q "$a" "EXPLAIN QUERY PLAN $(detail 0 '2024-03-01 00:00:00' '2024-03-31 23:59:59')")
  grep -q "IX_NM_ACUMU_CONT" <<< "$plan" || fail "detail statement does not use IX_NM_ACUMU_CONT: $plan"
  expect "statistics gathered" "$a" "SELECT count(*) > 0 FROM sqlite_stat1 WHERE idx = 'IX_NM_ACUMU_CONT'" 1
  ;;

files)
  dir="$work/files"
  rm -rf "$dir" && mkdir -p "$dir"
  db="$dir/demo.db"
  "$tool" --sqlite "$db" --year 2024 --quiet || fail "first build"
  [ "$(ls -A "$dir")" == "demo.db" ] || fail "files left beside the database: $(ls -A "$dir")"
  before=$(sha256sum < "$db")
  "$tool" --sqlite "$db" --year 2020 --quiet 2> "$dir/err.txt"
  rc=$?
  [ $rc -eq 1 ] && grep -q "ya existe" "$dir/err.txt" || fail "existing file: exit $rc, '$(cat "$dir/err.txt")'"
  [ "$(sha256sum < "$db")" == "$before" ] || fail "existing file was changed without --force"
  "$tool" --sqlite "$db" --year 2020 --force --quiet || fail "--force build"
  expect "--force replaced the data" "$db" "SELECT substr(max(FEC_FINA), 1, 4) FROM NM_ACUMU" 2020
  [ "$(ls -A "$dir")" == $'demo.db\nerr.txt' ] || fail "files left after --force: $(ls -A "$dir")"
  "$tool" --sqlite "$dir/missing/demo.db" --quiet 2> "$dir/err.txt"
  rc=$?
  [ $rc -eq 1 ] && grep -q "no existe" "$dir/err.txt" && [ ! -e "$dir/missing" ] || fail "missing folder: exit $rc, '$(cat "$dir/err.txt")'"

  # Wrong command lines: exit code 2 and a message.
  while IFS='|' read -r label args; do
    [ -n "$label" ] || continue
    read -r -a argv <<< "$args"
    (cd "$dir" && "$tool" "${argv[@]}" > "$dir/out.txt" 2> "$dir/err.txt")
    rc=$?
    [ $rc -eq 2 ] && [ -s "$dir/err.txt" ] && [ ! -s "$dir/out.txt" ] || fail "$label: exit $rc, '$(cat "$dir/err.txt")'"
  done <<'CASES'
no target|--scale 2
two targets|--sqlite x.db --postgresql
missing value|--sqlite
scale zero|--sqlite x.db --scale 0
scale not a number|--sqlite x.db --scale 2x
scale too big|--sqlite x.db --scale 100000
year out of range|--sqlite x.db --year 1800
unknown option|--sqlite x.db --fast
option given twice|--sqlite x.db --sqlite y.db
flag with a value|--sqlite x.db --force=yes
postgresql without user|--postgresql --server localhost --alias demo
postgresql options with sqlite|--sqlite x.db --user ana
force with postgresql|--postgresql --server localhost --alias demo --user ana --force
replace with sqlite|--sqlite x.db --replace
bad port|--postgresql --server localhost:99999 --alias demo --user ana
CASES
  [ ! -e "$dir/x.db" ] || fail "a wrong command line created a file"

  # Nothing listens on port 1: a clear failure that never shows the password.
  ZENTIX_PASSWORD='s3cr3t-Pw!' "$tool" --postgresql --server 127.0.0.1:1 --alias demo --user ana > "$dir/out.txt" 2> "$dir/err.txt"
  rc=$?
  [ $rc -eq 1 ] && grep -q "No se pudo conectar" "$dir/err.txt" || fail "unreachable server: exit $rc, '$(cat "$dir/err.txt")'"
  ! grep -q 's3cr3t' "$dir/err.txt" "$dir/out.txt" || fail "the password appears in the output"
  for option in --scale --replace --force; do
    "$tool" --help | grep -q -- "^  $option " || fail "--help does not document $option"
  done
  ;;

script)
  dir="$work/script"
  rm -rf "$dir"
  db="$dir/nested/demo.db"
  out=$(ZENTIX_DEMODB="$tool" "$repo/scripts/demo-db" "$db" --year 2024 2> /dev/null) || fail "demo-db failed"
  [ "$out" == "$db" ] && [ -s "$db" ] || fail "demo-db printed '$out' and built $(ls -la "$db" 2>&1)"
  before=$(sha256sum < "$db")
  touch -d '2001-01-01' "$db"
  out=$(ZENTIX_DEMODB="$tool" "$repo/scripts/demo-db" "$db" --year 2020 2> /dev/null) || fail "second demo-db failed"
  [ "$out" == "$db" ] && [ "$(sha256sum < "$db")" == "$before" ] && [ "$(date -r "$db" +%Y)" == 2001 ] ||
    fail "demo-db rebuilt an existing database"
  ZENTIX_DEMODB="$dir/none" "$repo/scripts/demo-db" "$dir/other.db" > /dev/null 2> "$dir/err.txt" && fail "demo-db without the builder succeeded"
  grep -q "zentix-demodb" "$dir/err.txt" || fail "demo-db without the builder: '$(cat "$dir/err.txt")'"
  ;;

postgresql)
  server="$repo/scripts/pg-test-server"
  if [ ! -x "$server" ] || ! command -v psql > /dev/null; then
    echo "demodb postgresql: skipped, no scripts/pg-test-server or psql"
    exit 77
  fi
  dir="$work/pg"
  if ! bash "$server" start "$dir" > /dev/null 2> "$work/pg-start.txt"; then
    echo "demodb postgresql: skipped, the test server did not start: $(cat "$work/pg-start.txt")"
    exit 77
  fi
  trap 'bash "$server" stop "$dir" > /dev/null 2>&1' EXIT
  # shellcheck disable=SC1091
  . "$dir/connection"
  # pq [DB] QUERY
  pq() {
    local db=$dbname
    [ $# -eq 2 ] && { db=$1; shift; }
    PGPASSWORD="$password" psql -X -q -A -t -F '|' -v ON_ERROR_STOP=1 -h "$host" -p "$port" -U "$user" -d "$db" -c "$1"
  }
  # demo DB OPTIONS...: a build into DB, its messages in $work/pg-err.txt
  demo() {
    local db=$1
    shift
    ZENTIX_PASSWORD="$password" "$tool" --postgresql --server "$host:$port" --alias "$db" --user "$user" \
      --year 2024 --quiet "$@" 2> "$work/pg-err.txt"
  }
  err() { cat "$work/pg-err.txt"; }
  # marked DB SCHEMA: how many of the eight tables of SCHEMA carry the builder's mark
  marked() {
    pq "$1" "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '$2'
      AND c.relkind = 'r' AND obj_description(c.oid, 'pg_class') = 'zentix-demodb' AND c.relname IN
      ('nm_acumu', 'bi_emple', 'nm_tnomi', 'gn_nivel', 'nm_contr', 'nm_conce', 'nm_tprot', 'nm_proto')"
  }
  tables="NM_ACUMU BI_EMPLE NM_TNOMI GN_NIVEL NM_CONTR NM_CONCE NM_TPROT NM_PROTO"

  # The test database holds the eight tables and the fixture's rows, loaded by hand: someone's data.
  fixture="SELECT (SELECT count(*) FROM nm_acumu) || ' ' || (SELECT count(*) FROM bi_emple) || ' ' || (SELECT count(*) FROM nm_proto)"
  before=$(pq "$fixture")
  demo "$dbname"
  rc=$?
  [ $rc -eq 1 ] && grep -q -- "--replace" "$work/pg-err.txt" || fail "foreign tables: exit $rc, '$(err)'"
  for t in $tables; do
    grep -q "$t" "$work/pg-err.txt" || fail "the refusal does not name $t: '$(err)'"
  done
  [ "$(pq "$fixture")" == "$before" ] && [ "$(marked "$dbname" public)" == 0 ] || fail "a refused build changed the tables"
  demo "$dbname" --replace || fail "--replace build: $(err)"
  [ "$(marked "$dbname" public)" == 8 ] || fail "--replace build left $(marked "$dbname" public) of 8 tables marked"
  grep -q "NM_ACUMU" "$work/pg-err.txt" || fail "--replace does not say what it replaced: '$(err)'"
  [ "$(pq "SELECT count(*) FROM nm_acumu WHERE cod_empr = 1")" -gt 1000 ] || fail "--replace did not load the demo rows"
  # Built by the tool: rebuilt without --replace, silently; a missing table is only made again.
  demo "$dbname" || fail "rebuild of a demo database: $(err)"
  [ ! -s "$work/pg-err.txt" ] || fail "a rebuild of marked tables said: '$(err)'"
  pq "DROP TABLE nm_proto" > /dev/null
  demo "$dbname" && [ "$(marked "$dbname" public)" == 8 ] || fail "rebuild with NM_PROTO missing: $(err)"
  # One table put back by hand among marked ones: only that one is named.
  pq "DROP TABLE nm_tprot; CREATE TABLE nm_tprot (cod_prot int); INSERT INTO nm_tprot VALUES (7)" > /dev/null
  demo "$dbname"
  rc=$?
  [ $rc -eq 1 ] && grep -q "NM_TPROT" "$work/pg-err.txt" && ! grep -q "NM_ACUMU" "$work/pg-err.txt" ||
    fail "one foreign table among demo ones: exit $rc, '$(err)'"
  [ "$(pq "SELECT cod_prot FROM nm_tprot")" == 7 ] || fail "the foreign NM_TPROT was changed"
  demo "$dbname" --replace || fail "--replace of NM_TPROT: $(err)"

  # Some of the eight only, one of them a view; none is dropped, nothing is created.
  pq "CREATE DATABASE parcial" > /dev/null
  pq parcial "CREATE TABLE nm_acumu (x int); INSERT INTO nm_acumu VALUES (1), (2), (3);
    CREATE VIEW nm_conce AS SELECT 1 AS cod_conc" > /dev/null
  demo parcial
  rc=$?
  [ $rc -eq 1 ] && grep -q "NM_ACUMU" "$work/pg-err.txt" && grep -q "NM_CONCE (vista)" "$work/pg-err.txt" &&
    ! grep -q "BI_EMPLE" "$work/pg-err.txt" || fail "partial foreign schema: exit $rc, '$(err)'"
  [ "$(pq parcial "SELECT count(*) || ' ' || (to_regclass('bi_emple') IS NULL) FROM nm_acumu")" == "3 true" ] ||
    fail "a refused build changed the partial schema"
  demo parcial --replace || fail "--replace over a view: $(err)"
  grep -q "NM_CONCE (vista)" "$work/pg-err.txt" || fail "--replace does not say it dropped a view: '$(err)'"
  [ "$(marked parcial public)" == 8 ] || fail "--replace over a view left $(marked parcial public) tables marked"

  # The tables go into the first schema of the search path; same-named ones further along stay.
  pq "CREATE DATABASE esquemas" > /dev/null
  pq esquemas "CREATE SCHEMA demo; CREATE TABLE public.nm_acumu (x int); INSERT INTO public.nm_acumu VALUES (5)" > /dev/null
  PGOPTIONS="-c search_path=demo,public" demo esquemas || fail "build into schema demo: $(err)"
  [ "$(marked esquemas demo)" == 8 ] && [ "$(pq esquemas "SELECT x FROM public.nm_acumu")" == 5 ] ||
    fail "build into schema demo: $(marked esquemas demo) marked there, public.nm_acumu now '$(pq esquemas "SELECT * FROM public.nm_acumu")'"
  PGOPTIONS="-c search_path=ninguno" demo esquemas
  rc=$?
  [ $rc -eq 1 ] && grep -q "ninguno" "$work/pg-err.txt" || fail "search path without a schema: exit $rc, '$(err)'"
  # The same figures from both backends: counts, money to the cent, texts and date-times.
  checks=(
    "SELECT count(*), count(DISTINCT COD_EMPL), sum(length(APE_EMPL)), count(COD_INTE) FROM BI_EMPLE"
    "SELECT count(*), sum(COD_CCOS), sum(CASE WHEN IND_ACTI = 'I' THEN 1 ELSE 0 END) FROM NM_CONTR"
    "SELECT count(*), sum(length(NOM_NIVE)) FROM GN_NIVEL"
    "SELECT TIP_NOMI, count(*), sum(round(VAL_ACUM * 100)), sum(round(CAN_ACUM * 100)), count(COD_CCOS), min(NUM_ACUM), max(NUM_ACUM) FROM NM_ACUMU GROUP BY TIP_NOMI ORDER BY TIP_NOMI"
    "SELECT APE_EMPL || ', ' || NOM_EMPL FROM BI_EMPLE WHERE APE_EMPL LIKE '%''%' ORDER BY COD_EMPR, COD_EMPL LIMIT 3"
    "SELECT FEC_ACUM, FEC_FINA FROM NM_ACUMU WHERE COD_EMPR = 3 AND NUM_ACUM IN (1, 500, 1000) ORDER BY NUM_ACUM"
  )
  for query in "${checks[@]}"; do
    lite=$(q "$a" "$query" | sed 's/\.0\b//g')
    post=$(pq "$query" | sed 's/\.0\b//g')
    [ -n "$lite" ] && [ "$lite" == "$post" ] || fail "backends differ on: $query
  SQLite:     $lite
  PostgreSQL: $post"
  done
  month=$(pq "SELECT count(*) FROM ($(detail 0 '2024-03-01 00:00:00' '2024-03-31 23:59:59')) t")
  [ "$month" == "$(q "$a" "SELECT count(*) FROM ($(detail 0 '2024-03-01 00:00:00' '2024-03-31 23:59:59'))")" ] ||
    fail "detail statement: $month rows on PostgreSQL"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac

[ $failures -eq 0 ] && echo "demodb $case_name: ok"
exit $((failures > 0))
