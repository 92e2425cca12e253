#!/usr/bin/python3
"""A fake of the national e-invoice service for the tests: OAuth 2.0 (authorize, token) and
the REST calls upload, uploadb2c, stareMesaj, descarcare, listaMesajeFactura over HTTPS on
the loopback.  Usage: fake_service.py CERT KEY [--pending-polls N] [--reject ID,...]
[--limit N].  Prints the port on the first line of stdout.

Control calls for the tests (no token needed): /control/expire (every access token given so
far stops working), /control/limit?n=N (calls allowed from now on, -1 for none),
/control/drop-next-upload (the next upload is taken but its answer is never sent),
/control/stats (JSON: uploads per invoice id, calls)."""

import argparse
import http.server
import io
import json
import re
import secrets
import ssl
import sys
import threading
import urllib.parse
import zipfile

state = {
    "codes": {}, "access": set(), "refresh": set(), "uploads": {}, "by_invoice": {},
    "next_index": 5000000001, "next_download": 9000000001, "downloads": {},
    "limit": -1, "calls": 0, "drop_next": False, "messages": [],
}
lock = threading.Lock()
CLIENT_ID = "client-test"
CLIENT_SECRET = "secret-test"


def invoice_id(xml):
    m = re.search(rb"<cbc:ID>([^<]*)</cbc:ID>", xml)
    return m.group(1).decode() if m else ""


def make_zip(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            z.writestr(name, data)
    return buf.getvalue()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", ctype="application/xml", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        # Headers and body in one write: two small writes wait on the peer's delayed ACK.
        self._headers_buffer.append(b"\r\n")
        self.wfile.write(b"".join(self._headers_buffer) + body)
        self._headers_buffer = []

    def body(self):
        n = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(n) if n else b""

    def do_GET(self):
        self.route("GET")

    def do_POST(self):
        self.route("POST")

    def route(self, method):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        path = url.path
        data = self.body() if method == "POST" else b""
        with lock:
            if path.startswith("/control/"):
                return self.control(path, q)
            if path == "/oauth/authorize":
                if q.get("client_id") != CLIENT_ID or q.get("response_type") != "code":
                    return self.answer(400, b"bad client")
                code = secrets.token_hex(8)
                state["codes"][code] = q.get("redirect_uri", "")
                sep = "&" if "?" in q["redirect_uri"] else "?"
                loc = q["redirect_uri"] + sep + urllib.parse.urlencode({"code": code, "state": q.get("state", "")})
                return self.answer(302, b"", "text/plain", [("Location", loc)])
            if path == "/oauth/token":
                return self.token(dict(urllib.parse.parse_qsl(data.decode())))
            if not path.startswith("/api/"):
                return self.answer(404, b"")
            auth = self.headers.get("Authorization", "")
            if not auth.startswith("Bearer ") or auth[7:] not in state["access"]:
                return self.answer(401, b'{"error":"invalid_token"}', "application/json")
            if state["limit"] == 0:
                return self.answer(429, b"Limita de apeluri depasita", "text/plain")
            if state["limit"] > 0:
                state["limit"] -= 1
            state["calls"] += 1
            name = path[len("/api/"):]
            if name in ("upload", "uploadb2c") and method == "POST":
                return self.upload(q, data, name == "uploadb2c")
            if name == "stareMesaj":
                return self.stare(q)
            if name == "descarcare":
                d = state["downloads"].get(q.get("id", ""))
                if d is None:
                    return self.answer(404, b"")
                return self.answer(200, d, "application/zip")
            if name == "listaMesajeFactura":
                msgs = [m for m in state["messages"] if m["cif"] == q.get("cif")]
                return self.answer(200, json.dumps({"mesaje": msgs, "serial": "x", "cui": q.get("cif"),
                                                    "titlu": "Lista Mesaje"}).encode(), "application/json")
            return self.answer(404, b"")

    def control(self, path, q):
        if path == "/control/expire":
            state["access"].clear()
        elif path == "/control/limit":
            state["limit"] = int(q.get("n", "-1"))
        elif path == "/control/drop-next-upload":
            state["drop_next"] = True
        elif path == "/control/stats":
            return self.answer(200, json.dumps({"by_invoice": state["by_invoice"], "calls": state["calls"],
                                                "b2c": sum(1 for u in state["uploads"].values() if u["b2c"])}).encode(),
                               "application/json")
        return self.answer(200, b"{}", "application/json")

    def token(self, form):
        if form.get("client_id") != CLIENT_ID or form.get("client_secret") != CLIENT_SECRET:
            return self.answer(401, b'{"error":"invalid_client"}', "application/json")
        grant = form.get("grant_type")
        if grant == "authorization_code":
            if state["codes"].pop(form.get("code", ""), None) != form.get("redirect_uri"):
                return self.answer(400, b'{"error":"invalid_grant"}', "application/json")
        elif grant == "refresh_token":
            if form.get("refresh_token") not in state["refresh"]:
                return self.answer(400, b'{"error":"invalid_grant"}', "application/json")
        else:
            return self.answer(400, b'{"error":"unsupported_grant_type"}', "application/json")
        access, refresh = secrets.token_hex(16), secrets.token_hex(16)
        state["access"].add(access)
        state["refresh"].add(refresh)
        return self.answer(200, json.dumps({"access_token": access, "refresh_token": refresh,
                                            "expires_in": 7776000, "token_type": "Bearer"}).encode(),
                           "application/json")

    def upload(self, q, xml, b2c):
        if q.get("standard") != "UBL" or not q.get("cif", "").isdigit():
            return self.answer(200, b'<header xmlns="mfp:anaf:dgti:spv:respUploadFisier:v1" ExecutionStatus="1">'
                               b'<Errors errorMessage="Parametri incorecti"/></header>')
        inv = invoice_id(xml)
        if not xml.startswith(b"<?xml") or not inv:
            return self.answer(200, b'<header xmlns="mfp:anaf:dgti:spv:respUploadFisier:v1" ExecutionStatus="1">'
                               b'<Errors errorMessage="Fisierul nu este o factura"/></header>')
        index = str(state["next_index"])
        state["next_index"] += 1
        state["uploads"][index] = {"xml": xml, "invoice": inv, "polls": 0, "cif": q["cif"], "b2c": b2c}
        state["by_invoice"][inv] = state["by_invoice"].get(inv, 0) + 1
        if state["drop_next"]:
            state["drop_next"] = False
            self.finish_upload(index)
            self.close_connection = True
            self.connection.shutdown(2)
            return
        body = ('<header xmlns="mfp:anaf:dgti:spv:respUploadFisier:v1" dateResponse="202612210000" '
                'ExecutionStatus="0" index_incarcare="%s"/>' % index).encode()
        return self.answer(200, body)

    def finish_upload(self, index):
        u = state["uploads"][index]
        if "final" in u:
            return
        download = str(state["next_download"])
        state["next_download"] += 1
        if u["invoice"] in ARGS.reject:
            u["final"] = "nok"
            report = ('<header xmlns="mfp:anaf:dgti:efactura:mesajEroriFactuta:v1" Index_incarcare="%s">'
                      '<Error errorMessage="E: [BR-RO-010] test: adresa cumparatorului lipseste"/>'
                      '<Error errorMessage="E: [BR-CO-15] test: total gresit"/></header>' % index)
            state["downloads"][download] = make_zip([(index + ".xml", report.encode())])
            tip = "ERORI FACTURA"
        else:
            u["final"] = "ok"
            state["downloads"][download] = make_zip([(index + ".xml", u["xml"]),
                                                     ("semnatura_" + index + ".xml", b"<Signature/>")])
            tip = "FACTURA TRIMISA"
        u["download"] = download
        state["messages"].append({"data_creare": "202612210000", "cif": u["cif"], "id_solicitare": index,
                                  "detalii": "Factura cu id_incarcare=%s emisa de cif_emitent=%s" % (index, u["cif"]),
                                  "tip": tip, "id": download})

    def stare(self, q):
        index = q.get("id_incarcare", "")
        u = state["uploads"].get(index)
        if u is None:
            return self.answer(200, b'<header xmlns="mfp:anaf:dgti:efactura:stareMesajFactura:v1">'
                               b'<Errors errorMessage="Nu exista factura cu id_incarcare= ' + index.encode() + b'"/></header>')
        u["polls"] += 1
        if u["polls"] <= ARGS.pending_polls and "final" not in u:
            return self.answer(200, b'<header xmlns="mfp:anaf:dgti:efactura:stareMesajFactura:v1" stare="in prelucrare"/>')
        self.finish_upload(index)
        return self.answer(200, ('<header xmlns="mfp:anaf:dgti:efactura:stareMesajFactura:v1" stare="%s" '
                                 'id_descarcare="%s"/>' % (u["final"], u["download"])).encode())


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("cert")
    p.add_argument("key")
    p.add_argument("--pending-polls", type=int, default=1)
    p.add_argument("--reject", default="")
    p.add_argument("--limit", type=int, default=-1)
    ARGS = p.parse_args()
    ARGS.reject = set(x for x in ARGS.reject.split(",") if x)
    state["limit"] = ARGS.limit
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(ARGS.cert, ARGS.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
