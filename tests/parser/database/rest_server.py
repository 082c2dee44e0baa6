#!/usr/bin/python3
"""Loopback stand-in for the REST interface of a Supabase project, in front of the tests'
throw-away PostgreSQL database. It speaks the part of the PostgREST protocol the parser library's
upload uses:

  GET    /rest/v1/<table>?<column>=eq.<value>&order=<column>.asc|desc   200, JSON array of rows
  POST   /rest/v1/<table>?select=<columns>   (object or array)          201, the stored rows
  PATCH  /rest/v1/<table>?<column>=eq.<value>   (object)                 200, the updated rows

Every request must carry the API key ("apikey"), the access token ("Authorization: Bearer") and,
for POST and PATCH, "Prefer: return=representation" and a JSON content type; a wrong one is
answered 401 (415 for the content type) with a PostgREST-style error body. Database errors come
back as {"message", "code", "details", "hint"}.

Tests steer it through /control/ (header X-Control-Token): "reset" empties the database and the
request log, "fault" arms a fault for the next matching request, "log" returns the requests seen
(method, path, rows sent; never a header value). Faults: status500 (JSON body), status500-plain
(text body), notjson, nonarray, dropone (one row fewer than stored), reversed, empty, noid, slow
(answer after "delay" seconds), close (connection closed without an answer).

It binds 127.0.0.1 only, and stops by itself after --max-seconds or when its parent ends.
Settings come from the environment: VELKOR_TEST_SUPABASE_KEY, VELKOR_TEST_SUPABASE_TOKEN,
VELKOR_TEST_SUPABASE_CONTROL_TOKEN, and the database's PGHOST, PGPORT, PGDATABASE, PGUSER.
"""

import argparse
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse

import psycopg2
from psycopg2 import sql

MAX_BODY = 64 * 1024 * 1024
MAX_LOG = 20000
API_KEY = os.environ.get("VELKOR_TEST_SUPABASE_KEY", "")
TOKEN = os.environ.get("VELKOR_TEST_SUPABASE_TOKEN", "")
CONTROL_TOKEN = os.environ.get("VELKOR_TEST_SUPABASE_CONTROL_TOKEN", "")
POST_FAULTS = {"notjson", "nonarray", "dropone", "reversed", "empty", "noid"}


class ApiError(Exception):
    def __init__(self, status, message, code="PGRST000", details=None, hint=None):
        super().__init__(message)
        self.status = status
        self.body = {"message": message, "code": code, "details": details, "hint": hint}


class State:
    """Faults armed and requests seen, shared by the handler threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.faults = []
        self.log = []
        self.columns = {}

    def take_fault(self, method, table):
        with self.lock:
            for fault in self.faults:
                if fault.get("method", method) != method or fault.get("table", table) != table:
                    continue
                if fault.get("skip", 0) > 0:
                    fault["skip"] -= 1
                    continue
                fault["count"] = fault.get("count", 1) - 1
                if fault["count"] <= 0:
                    self.faults.remove(fault)
                return fault
        return None

    def record(self, entry):
        with self.lock:
            if len(self.log) < MAX_LOG:
                self.log.append(entry)


STATE = State()


def connect():
    conn = psycopg2.connect("")  # PGHOST, PGPORT, PGDATABASE, PGUSER from the environment
    conn.autocommit = True
    return conn


def load_columns(conn):
    with conn.cursor() as cur:
        cur.execute(
            "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_attribute a "
            "JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = 'public' AND c.relkind = 'r' AND a.attnum > 0 AND NOT a.attisdropped "
            "AND c.relname <> 'spatial_ref_sys'")
        columns = {}
        for table, column, type_name in cur.fetchall():
            columns.setdefault(table, {})[column] = type_name
    return columns


def column_of(table, name):
    columns = STATE.columns[table]
    if name not in columns:
        raise ApiError(400, "column %s.%s does not exist" % (table, name), "42703")
    return name, columns[name]


def selected(table, query):
    """The columns a "select=a,b" asks for, as SQL; all of them without one."""
    for name, value in urllib.parse.parse_qsl(query, keep_blank_values=True):
        if name == "select" and value != "*":
            return sql.SQL(", ").join(sql.Identifier(column_of(table, c.strip())[0]) for c in value.split(","))
    return sql.SQL("*")


def where_clause(table, query):
    """Filters (column=eq.value) and the order of a GET or PATCH; columns named with their table."""
    conditions, params, order = [], [], []
    for name, value in urllib.parse.parse_qsl(query, keep_blank_values=True, strict_parsing=False):
        if name == "order":
            for part in value.split(","):
                column, _, direction = part.partition(".")
                column_of(table, column)
                if direction not in ("", "asc", "desc"):
                    raise ApiError(400, "unknown order direction " + direction, "PGRST100")
                order.append(sql.SQL("{} {}").format(sql.Identifier(column),
                                                     sql.SQL("DESC" if direction == "desc" else "ASC")))
            continue
        if name == "select":
            continue
        column, type_name = column_of(table, name)
        if not value.startswith("eq."):
            raise ApiError(400, "only eq filters are understood here", "PGRST100")
        conditions.append(sql.SQL("{} = CAST(%s AS {})").format(sql.Identifier(table, column), sql.SQL(type_name)))
        params.append(value[3:])
    where = sql.SQL(" WHERE ") + sql.SQL(" AND ").join(conditions) if conditions else sql.SQL("")
    order_by = sql.SQL(" ORDER BY ") + sql.SQL(", ").join(order) if order else sql.SQL("")
    return where, order_by, params


def parse_rows(body, allow_array):
    """The posted objects, their common keys, and the body as a JSON array text."""
    try:
        text = body.decode("utf-8")
        value = json.loads(text)
    except (UnicodeDecodeError, ValueError) as e:
        raise ApiError(400, "Empty or invalid json", "PGRST102", str(e))
    if not allow_array and isinstance(value, list):
        raise ApiError(400, "a PATCH takes one object", "PGRST102")
    rows = value if isinstance(value, list) else [value]
    if not rows or not all(isinstance(r, dict) for r in rows):
        raise ApiError(400, "Empty or invalid json", "PGRST102")
    keys = list(rows[0].keys())
    if any(r.keys() != rows[0].keys() for r in rows):
        raise ApiError(400, "All object keys must match", "PGRST102")
    return rows, keys, text if isinstance(value, list) else "[" + text + "]"


def run_get(cur, table, query, posted):
    where, order_by, params = where_clause(table, query)
    cur.execute(sql.SQL("SELECT coalesce(json_agg(r), '[]'::json)::text FROM (SELECT {} FROM {}{}{}) r").format(
        selected(table, query), sql.Identifier(table), where, order_by), params)
    return 200, cur.fetchone()[0]


def run_post(cur, table, query, posted):
    rows, keys, array_text = posted
    for key in keys:
        if key not in STATE.columns[table]:
            raise ApiError(400, "Could not find the '%s' column of '%s' in the schema cache" % (key, table), "PGRST204")
    columns = sql.SQL(", ").join(sql.Identifier(k) for k in keys)
    cur.execute(sql.SQL(
        "WITH ins AS (INSERT INTO {t} ({c}) SELECT {c} FROM jsonb_populate_recordset(NULL::{t}, %s::jsonb) "
        "RETURNING *) SELECT coalesce(json_agg(r), '[]'::json)::text FROM (SELECT {s} FROM ins) r").format(
            t=sql.Identifier(table), c=columns, s=selected(table, query)), [array_text])
    return 201, cur.fetchone()[0]


def run_patch(cur, table, query, posted):
    rows, keys, _ = posted
    where, _, params = where_clause(table, query)
    if not params:
        raise ApiError(400, "a PATCH needs a filter", "PGRST100")
    assignments = sql.SQL(", ").join(sql.SQL("{k} = r.{k}").format(k=sql.Identifier(k)) for k in keys)
    cur.execute(sql.SQL(
        "WITH upd AS (UPDATE {t} SET {a} FROM jsonb_populate_record(NULL::{t}, %s::jsonb) r{w} RETURNING {t}.*) "
        "SELECT coalesce(json_agg(upd), '[]'::json)::text FROM upd").format(
            t=sql.Identifier(table), a=assignments, w=where), [json.dumps(rows[0])] + params)
    return 200, cur.fetchone()[0]


RUNNERS = {"GET": run_get, "POST": run_post, "PATCH": run_patch}


def apply_fault(kind, text):
    if kind == "notjson":
        return "<html><body>Bad gateway</body></html>"
    if kind == "nonarray":
        return '{"id": 1}'
    rows = json.loads(text)
    if kind == "dropone":
        rows = rows[:-1]
    elif kind == "reversed":
        rows = rows[::-1]
    elif kind == "empty":
        rows = []
    elif kind == "noid":
        for r in rows:
            r.pop("id", None)
    return json.dumps(rows)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30  # an idle kept-alive connection is closed after this
    # Headers and body go out in two writes; with Nagle's algorithm the body would wait for the
    # client's delayed acknowledgement of the headers.
    disable_nagle_algorithm = True

    def setup(self):
        super().setup()
        self.conn = None

    def finish(self):
        if self.conn is not None:
            self.conn.close()
        super().finish()

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PATCH(self):
        self.dispatch("PATCH")

    def reply(self, status, text, content_type="application/json; charset=utf-8"):
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            raise ApiError(413, "Payload too large", "PGRST000")
        return self.rfile.read(length) if length else b""

    def dispatch(self, method):
        try:
            body = self.read_body()
            url = urllib.parse.urlsplit(self.path)
            if url.path.startswith("/control/"):
                return self.control(url.path[len("/control/"):], body)
            if not url.path.startswith("/rest/v1/"):
                raise ApiError(404, "Not found", "PGRST125")
            self.check_headers(method)
            table = url.path[len("/rest/v1/"):]
            if table not in STATE.columns:
                raise ApiError(404, 'relation "public.%s" does not exist' % table, "42P01")
            self.serve(method, table, url.query, body)
        except ApiError as e:
            self.reply(e.status, json.dumps(e.body))
        except psycopg2.Error as e:
            code = e.pgcode or ""
            status = 409 if code.startswith("23") else 400
            message = e.diag.message_primary if e.diag and e.diag.message_primary else str(e).strip()
            self.reply(status, json.dumps({"message": message, "code": code, "details": None, "hint": None}))
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def check_headers(self, method):
        if self.headers.get("apikey") != API_KEY:
            raise ApiError(401, "Invalid API key", "PGRST301", hint="Double check your Supabase anon or service_role API key.")
        if self.headers.get("Authorization") != "Bearer " + TOKEN:
            raise ApiError(401, "JWT invalid", "PGRST301")
        if method != "GET":
            if "return=representation" not in (self.headers.get("Prefer") or ""):
                raise ApiError(401, "The rows are asked for with Prefer: return=representation", "PGRST000")
            if not (self.headers.get("Content-Type") or "").startswith("application/json"):
                raise ApiError(415, "Content-Type not acceptable", "PGRST107")

    def serve(self, method, table, query, body):
        posted = parse_rows(body, method == "POST") if method != "GET" else None
        STATE.record({"method": method, "table": table, "query": query, "rows": len(posted[0]) if posted else None})
        fault = STATE.take_fault(method, table)
        kind = fault["kind"] if fault else None
        if kind == "slow":
            time.sleep(min(float(fault.get("delay", 3)), 60.0))
        if kind == "close":
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if kind == "status500":
            raise ApiError(500, "Injected server fault", "XX000")
        if kind == "status500-plain":
            return self.reply(500, "Internal Server Error", "text/plain")
        if self.conn is None:
            self.conn = connect()
        with self.conn.cursor() as cur:
            status, text = RUNNERS[method](cur, table, query, posted)
        if kind in POST_FAULTS:
            text = apply_fault(kind, text)
        self.reply(status, text)

    def control(self, command, body):
        if not CONTROL_TOKEN or self.headers.get("X-Control-Token") != CONTROL_TOKEN:
            raise ApiError(401, "control token missing", "PGRST301")
        if command == "reset":
            if self.conn is None:
                self.conn = connect()
            with self.conn.cursor() as cur:
                cur.execute("SELECT velkor_test_reset()")
            with STATE.lock:
                STATE.faults.clear()
                STATE.log.clear()
            return self.reply(200, "[]")
        if command == "fault":
            fault = json.loads(body.decode("utf-8"))
            with STATE.lock:
                STATE.faults.append(fault)
            return self.reply(200, "[]")
        if command == "log":
            with STATE.lock:
                return self.reply(200, json.dumps(STATE.log))
        raise ApiError(404, "unknown control command", "PGRST125")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file", required=True, help="where the chosen port is written")
    parser.add_argument("--max-seconds", type=float, default=3600.0)
    args = parser.parse_args()
    if not API_KEY or not TOKEN:
        sys.exit("rest_server: VELKOR_TEST_SUPABASE_KEY and VELKOR_TEST_SUPABASE_TOKEN must be set")
    conn = connect()
    STATE.columns = load_columns(conn)
    conn.close()
    server = Server(("127.0.0.1", 0), Handler)
    server.timeout = 0.5
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    parent = os.getppid()
    deadline = time.monotonic() + args.max_seconds
    while time.monotonic() < deadline and os.getppid() == parent:
        server.handle_request()
    server.server_close()


if __name__ == "__main__":
    main()
