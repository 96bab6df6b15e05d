"""kestrova tune started for a test: the address it prints, requests with
any Host and token, and the page stopped at the end."""
import http.client
import json
import subprocess
import urllib.parse


class TunePage:
    def __init__(self, kestrova, arguments):
        self.command = [kestrova, "tune", "--quiet"] + list(arguments)

    def __enter__(self):
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            self.process.kill()
            raise AssertionError("kestrova tune printed no address: " +
                                 self.process.stderr.read())
        parsed = urllib.parse.urlsplit(self.url)
        self.port = parsed.port
        self.token = urllib.parse.parse_qs(parsed.query)["t"][0]
        return self

    def __exit__(self, kind, value, traceback):
        if self.process.poll() is None:
            try:
                self.request("/stop", method="POST")
            except OSError:
                pass
        status = self.process.wait(timeout=60)
        if kind is None:
            assert status == 0, "kestrova tune ended with status %d" % status

    def api_url(self, path, token=None, **query):
        query = dict({"t": self.token if token is None else token}, **query)
        return "http://127.0.0.1:%d%s?%s" % (self.port, path, urllib.parse.urlencode(query))

    def request(self, path, token=None, host=None, method="GET", **query):
        """(status, headers, body) of a request, its Host header as given."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            target = self.api_url(path, token, **query)[len("http://127.0.0.1:%d" % self.port):]
            connection.putrequest(method, target, skip_host=True)
            connection.putheader("Host", "127.0.0.1:%d" % self.port if host is None else host)
            connection.putheader("Content-Length", "0")
            connection.endheaders()
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def get_json(self, path, **query):
        status, _, body = self.request(path, **query)
        assert status == 200, (status, body)
        return json.loads(body)
