#!/usr/bin/env python3
"""A loopback service that answers every list call with a generated page.

    page_server.py --per-page N [--record tiny|job] [--pages P]

Each page holds N records; a page asked for with marker "mK" is page K (the
empty marker page 0), and it names "m(K+1)" as its next marker: the listing
never repeats a marker, and never ends unless --pages says after how many.
Requests are not checked (no signature, any path). Prints its port on the
first line of standard output, listens on 127.0.0.1 only, and serves until
it is stopped.
"""
import argparse
import http.server
import sys
import urllib.parse


def record(kind, page, i):
    name = "j%d-%d" % (page, i)
    if kind == "tiny":
        return "<ImportJob><Name>%s</Name></ImportJob>" % name
    return (
        "<ImportJob><Name>%s</Name><Version>v-%s</Version>"
        "<CreateTime>2024-06-%02dT%02d:%02d:%02dZ</CreateTime><Status>IMPORT_JOB_DOING</Status>"
        "<SrcAddress>src-address-%d</SrcAddress><DestAddress>dest-address-%d</DestAddress>"
        "<ModifyTime>2024-06-30T00:00:00Z</ModifyTime><TransferMode>all</TransferMode>"
        "<OverwriteMode>always</OverwriteMode></ImportJob>"
        % (name, name, 1 + page % 28, i % 24, i % 60, page % 60, page % 7, i % 5)
    )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--per-page", type=int, required=True)
    ap.add_argument("--record", choices=["tiny", "job"], default="tiny")
    ap.add_argument("--pages", type=int, default=0, help="0: never ends")
    args = ap.parse_args()

    def page(k):
        items = "".join(record(args.record, k, i) for i in range(args.per_page))
        last = args.pages and k + 1 >= args.pages
        end = "<Truncated>false</Truncated>" if last else (
            "<NextMarker>m%d</NextMarker><Truncated>true</Truncated>" % (k + 1))
        return ("<ImportJobList>" + items + end + "</ImportJobList>").encode()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Headers and body go out as two writes: without this each answer
        # waits for the client's delayed acknowledgement (40 ms a page).
        disable_nagle_algorithm = True

        def do_GET(self):
            query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
            marker = query.get("marker", [""])[0]
            k = int(marker[1:]) if marker.startswith("m") and marker[1:].isdigit() else 0
            body = page(k)
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("x-qbk-request-id", "bench-%d" % k)
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
