"""Tests of the devserver: wire codec, fault modes, control path, account and payment logic."""

import base64
import gzip
import hashlib
import hmac
import http.client
import json
import os
import socket
import sys
import threading
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import devserver  # noqa: E402
import wirecodec  # noqa: E402
from wirecodec import KEY_CODES  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SDK_HOST = "comqxlumportal.localhost"
CONTROL_TOKEN = "t" * devserver.MIN_CONTROL_TOKEN_LENGTH


def numbers_of(body):
    text = gzip.decompress(body).decode("ascii")
    return [int(n) for n in text[1:-1].split("_")]


class CodecTest(unittest.TestCase):
    def test_empty_object_uses_the_first_four_entries(self):
        # {} is the base64 text e30=
        expected = [ord(c) + KEY_CODES[i] for i, c in enumerate("e30=")]
        self.assertEqual(numbers_of(wirecodec.encode({})), expected)
        self.assertEqual(wirecodec.wire_text({}), "x" + "_".join(map(str, expected)) + "y")

    def test_client_line_breaks_are_numbered_and_accepted(self):
        value = {"k": "v" * 41}  # 49 bytes of JSON: 68 base64 characters and one CR LF
        self.assertEqual(len(json.dumps(value, separators=(",", ":"))), 49)
        numbers = numbers_of(wirecodec.encode(value, line_breaks=True))
        self.assertEqual(len(numbers), 70)
        self.assertEqual(numbers[64:66], [13 + KEY_CODES[0], 10 + KEY_CODES[1]])
        self.assertEqual(wirecodec.decode(wirecodec.encode(value, line_breaks=True)), value)

    def test_answers_are_written_in_one_piece(self):
        value = {"g": "登录成功" * 30, "list": list(range(50))}
        numbers = numbers_of(wirecodec.encode(value))
        units = [n - KEY_CODES[i % 64] for i, n in enumerate(numbers)]
        self.assertNotIn(13, units)
        self.assertNotIn(10, units)
        self.assertEqual(wirecodec.decode(wirecodec.encode(value)), value)

    def test_reader_rules(self):
        good = wirecodec.wire_text({"a": "1"})
        zero_padded = "x" + "_".join("00" + n for n in good[1:-1].split("_")) + "y"
        cases = [
            ("other wrapper characters", "<" + good[1:-1] + ">"),
            ("leading zeros", zero_padded),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.assertEqual(wirecodec.decode(gzip.compress(text.encode())), {"a": "1"})
        zlib_body = __import__("zlib").compress(good.encode())
        self.assertEqual(wirecodec.decode(zlib_body), {"a": "1"})
        self.assertEqual(wirecodec.decode(gzip.compress(good.encode()) + b"trailing"), {"a": "1"})

    def test_damaged_bodies_are_refused(self):
        good = gzip.compress(wirecodec.wire_text({"a": "1"}).encode())
        cases = [
            ("empty body", b""),
            ("not gzip", b"plain text"),
            ("truncated member", good[:-6]),
            ("only the wrapper", gzip.compress(b"xy")),
            ("one character", gzip.compress(b"x")),
            ("not wire text", gzip.compress(b"<html></html>")),
            ("number layer off by one", gzip.compress(
                ("x" + str(int(wirecodec.wire_text({})[1:].split("_")[0]) + 1) + "y").encode())),
        ]
        for name, body in cases:
            with self.subTest(name):
                with self.assertRaises(wirecodec.CodecError):
                    wirecodec.decode(body)


class ServerTestCase(unittest.TestCase):
    """One server on a free port for the whole class; reset before each test."""

    server_options = {}  # keyword arguments of the class's server (the control token is given)

    @classmethod
    def setUpClass(cls):
        options = dict({"control_token": CONTROL_TOKEN}, **cls.server_options)
        cls.server = devserver.DevServer(0, ":memory:", os.path.join(HERE, "config.json"), **options)
        cls.server.log_requests = False
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.thread.join(5)

    def setUp(self):
        self.control("POST", "reset", {"data": True})

    def raw_request(self, method, path, body=b"", headers=None, timeout=5):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=timeout)
        try:
            connection.request(method, path, body, headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def host(self, name):
        """A Host header for a name of this server: "NAME:PORT"."""
        return "%s:%d" % (name, self.server.port)

    def control(self, method, name, value=None):
        """A control request with the token; `value` is JSON, or the body's bytes."""
        body = value if isinstance(value, bytes) else json.dumps(value).encode() if value is not None else b""
        status, _, data = self.raw_request(method, "/_control/" + name, body,
                                           {devserver.CONTROL_TOKEN_HEADER: CONTROL_TOKEN})
        return status, json.loads(data)

    def post(self, path, fields, host=SDK_HOST):
        """An SDK request written as the client writes it; returns (HTTP status, answer)."""
        status, _, body = self.raw_request(
            "POST", "/" + path, wirecodec.encode(fields, line_breaks=True),
            {"Host": self.host(host), "Content-Type": "text/html"})
        return status, wirecodec.decode(body)

    def head(self, lines):
        """The head of a raw request: its lines, a Host of this server among them, and the blank line."""
        return ("\r\n".join([lines[0], "Host: " + self.host(SDK_HOST)] + lines[1:]) + "\r\n\r\n").encode()

    def answer(self, path, fields):
        status, answer = self.post(path, fields)
        self.assertEqual(status, 200)
        return answer

    def add_account(self, name="player1", password="pass123", balance=0):
        status, _ = self.control("POST", "state", {"accounts": [
            {"name": name, "password": password, "balance": balance}]})
        self.assertEqual(status, 200)


class FaultTest(ServerTestCase):
    LOGIN = ("sdk/login.php", {"a": "nobody", "b": "x"})

    def send_login(self, timeout=5):
        path, fields = self.LOGIN
        return self.raw_request("POST", "/" + path, wirecodec.encode(fields), timeout=timeout)

    def assert_fault_effect(self, fault):
        if fault == "refuse":
            with self.assertRaises(ConnectionResetError):  # a reset, not an orderly close
                self.send_login()
        elif fault == "stall":
            with self.assertRaises(socket.timeout):
                self.send_login(timeout=0.5)
        elif fault == "close_mid_body":
            with self.assertRaises(http.client.IncompleteRead):
                self.send_login()
        elif fault == "http500":
            status, _, body = self.send_login()
            self.assertEqual(status, 500)
            self.assertTrue(body)
        elif fault == "bad_gzip":
            _, _, body = self.send_login()
            self.assertEqual(body[:2], b"\x1f\x8b")
            with self.assertRaisesRegex(wirecodec.CodecError, "gzip"):
                wirecodec.decode(body)
        elif fault == "not_codec":
            _, _, body = self.send_login()
            self.assertTrue(gzip.decompress(body))
            with self.assertRaises(wirecodec.CodecError):
                wirecodec.decode(body)

    def test_each_fault_hits_the_counted_answers_then_stops(self):
        for fault in devserver.FAULTS:
            with self.subTest(fault):
                self.control("POST", "reset")
                self.assertEqual(self.control("POST", "fault", {"fault": fault, "count": 2})[0], 200)
                self.assert_fault_effect(fault)
                self.assert_fault_effect(fault)
                self.assertEqual(self.post(*self.LOGIN)[1]["a"], "0")

    def test_none_clears_a_fault_and_control_paths_are_never_faulted(self):
        self.control("POST", "fault", {"fault": "http500", "count": 3})
        self.assertEqual(self.control("GET", "requests")[0], 200)
        self.control("POST", "fault", {"fault": "none"})
        self.assertEqual(self.post(*self.LOGIN)[0], 200)

    def wait_until_held(self, count):
        for _ in range(500):
            if len(self.control("GET", "held")[1]) >= count:
                return
            threading.Event().wait(0.01)
        self.fail("no answer held")

    def test_held_answers_arrive_in_the_order_they_are_released(self):
        self.control("POST", "fault", {"fault": "hold", "count": 2})
        answers = {}

        def send(name):
            status, answer = self.post("sdk/login.php", {"a": name, "b": "x"})
            answers[name] = (status, answer, len(answers))

        threads = [threading.Thread(target=send, args=(name,)) for name in ("first", "second")]
        threads[0].start()
        self.wait_until_held(1)
        threads[1].start()
        self.wait_until_held(2)
        status, answer = self.control("POST", "release", {"newest": True})
        self.assertEqual((status, answer), (200, {"released": 1}))
        threads[1].join(5)
        self.assertEqual(list(answers), ["second"])
        self.assertEqual(self.control("POST", "release", {"path": "sdk/login.php"})[1], {"released": 1})
        threads[0].join(5)
        self.assertEqual([answers[n][2] for n in ("second", "first")], [0, 1])
        self.assertEqual([answers[n][1]["a"] for n in ("first", "second")], ["0", "0"])
        self.assertEqual(self.post(*self.LOGIN)[0], 200)  # the count is used up

    def test_bad_control_requests_get_a_clear_error(self):
        cases = [
            ("fault", {"fault": "explode"}),
            ("fault", {"fault": "stall", "count": 0}),
            ("answer", {"path": "index.php", "answer": {}}),
            ("answer", {"path": "sdk/login.php"}),
            ("answer", {"path": "sdk/login.php", "raw": "not base64!"}),
            ("state", {"accounts": [{"name": "x"}]}),
            ("state", {"balances": {"nobody": 5}}),
            ("state", {"surprise": 1}),
            ("fault", b"{not json"),
            # Integers beyond what is stored, and of more digits than Python reads.
            ("state", {"accounts": [{"name": "x", "password": "p", "balance": 10 ** 30}]}),
            ("state", {"charges": [{"name": "x", "orderID": "o1", "amount": "1", "create_time": 10 ** 4000}]}),
            ("fault", {"fault": "http500", "count": 10 ** 4000}),
            ("state", b'{"balances": {"x": ' + b"9" * 5000 + b"}}"),
            ("reset", b"[" * 100000 + b"]" * 100000),
        ]
        for number, (name, body) in enumerate(cases):
            with self.subTest(case=number, name=name):
                status, answer = self.control("POST", name, body)
                self.assertEqual(status, 400)
                self.assertIn("error", answer)
        self.assertEqual(self.control("GET", "state")[1]["orders"], [])


class ControlTest(ServerTestCase):
    def test_forced_answers_are_sent_for_their_path_and_count(self):
        odd = {"a": 1, "g": ["status of an unexpected type"]}
        self.control("POST", "answer", {"path": "sdk/login.php", "answer": odd, "count": 2})
        self.assertEqual(self.answer("sdk/login.php", {}), odd)
        self.assertEqual(self.answer("sdk/logout.php", {})["a"], "0")  # other paths untouched
        self.assertEqual(self.answer("sdk/login.php", {}), odd)
        self.assertEqual(self.answer("sdk/login.php", {})["a"], "0")

    def test_raw_answers_are_sent_byte_for_byte(self):
        raw = b"\x00\x01 not a codec body"
        self.control("POST", "answer", {"path": "sdk/update.php",
                                        "raw": base64.b64encode(raw).decode(), "status": 503})
        status, _, body = self.raw_request("POST", "/sdk/update.php", wirecodec.encode({}))
        self.assertEqual((status, body), (503, raw))

    def test_requests_are_recorded_with_host_and_fields(self):
        self.post("sdk/getPayWay.php", {"a": "appid", "b": "41"})
        self.raw_request("POST", "/sdk/login.php", b"garbage", {"Host": self.host(SDK_HOST)})
        self.raw_request("GET", "/index.php?s=x", b"", {"Host": self.host("portal.localhost")})
        _, recorded = self.control("GET", "requests")
        self.assertEqual([(r["path"], r["host"]) for r in recorded], [
            ("sdk/getPayWay.php", self.host(SDK_HOST)), ("sdk/login.php", self.host(SDK_HOST)),
            ("index.php", self.host("portal.localhost"))])
        self.assertEqual(recorded[0]["fields"], {"a": "appid", "b": "41"})
        self.assertEqual(recorded[0]["headers"]["Content-Type"], "text/html")
        self.assertIsNone(recorded[1]["fields"])
        self.assertTrue(recorded[1]["decodeError"])
        self.assertEqual(recorded[2]["query"], "s=x")
        self.control("POST", "reset")
        self.assertEqual(self.control("GET", "requests")[1], [])

    def test_an_undecodable_request_is_refused_in_the_codec(self):
        status, _, body = self.raw_request("POST", "/sdk/login.php", b"garbage")
        self.assertEqual(status, 400)
        self.assertEqual(wirecodec.decode(body)["a"], "0")

    def test_other_paths_go_to_the_pages_module(self):
        calls = []

        def handle(handler, method, path, query, headers, body):
            calls.append((method, path, query, headers.get("Host"), body))
            if path == "index.php":
                return 200, {"Content-Type": "text/html; charset=utf-8"}, b"<html>portal</html>"
            return None

        saved = self.server.pages
        self.server.pages = types.SimpleNamespace(handle=handle)
        try:
            status, headers, body = self.raw_request("POST", "/index.php?s=/Index/api_advert",
                                                     b"appid=1", {"Host": self.host("advert.localhost")})
            self.assertEqual((status, body), (200, b"<html>portal</html>"))
            self.assertEqual(headers["Content-Length"], str(len(body)))
            self.assertEqual(self.raw_request("GET", "/sdk/pay_des.html")[0], 404)
            self.assertEqual(calls, [
                ("POST", "index.php", "s=/Index/api_advert", self.host("advert.localhost"), b"appid=1"),
                ("GET", "sdk/pay_des.html", "", "127.0.0.1:%d" % self.server.port, b"")])
        finally:
            self.server.pages = saved
        self.assertEqual(self.raw_request("GET", "/sdk/login.php")[0], 405)


class AccountTest(ServerTestCase):
    def test_registration_then_login(self):
        registered = self.answer("sdk/registernew.php", {"a": "newplayer", "b": "pw12345"})
        self.assertEqual([registered[k] for k in "abcd"], ["1", "newplayer", "pw12345", "注册成功"])
        logged_in = self.answer("sdk/login.php", {"a": "newplayer", "b": "pw12345"})
        self.assertEqual([logged_in[k] for k in "abcg"], ["1", "newplayer", "pw12345", "登录成功"])
        key = self.server.config["webSignKey"]
        expected_sign = hashlib.md5(("username=newplayer&appkey=%s&logintime=%s"
                                     % (key, logged_in["e"])).encode()).hexdigest()
        self.assertEqual(logged_in["d"], expected_sign)

    def test_refusals(self):
        self.add_account("taken", "right1")
        cases = [
            ("sdk/registernew.php", {"a": "taken", "b": "other"}, "d", "用户名已存在"),
            ("sdk/registernew.php", {"a": " ", "b": "pw"}, "d", "用户名不能为空"),
            ("sdk/registernew.php", {"a": "someone", "b": ""}, "d", "密码不能为空"),
            ("sdk/login.php", {"a": "taken", "b": "wrong"}, "g", "用户名或密码错误"),
            ("sdk/login.php", {"a": "unknown", "b": "right1"}, "g", "用户名或密码错误"),
            ("sdk/login.php", {"a": "taken"}, "g", "用户名和密码不能为空"),
            ("sdk/logout.php", {"a": "taken", "b": "wrong"}, "b", "用户名或密码错误"),
        ]
        for path, fields, message_key, message in cases:
            with self.subTest(path=path, fields=fields):
                self.assertEqual(self.answer(path, fields), {"a": "0", message_key: message})

    def test_passwords_are_stored_salted_and_hashed(self):
        self.add_account("one", "samepass")
        self.add_account("two", "samepass")
        rows = self.server.sdk._db.execute("SELECT salt, password_hash FROM accounts").fetchall()
        self.assertNotEqual(rows[0], rows[1])
        self.assertNotIn(b"samepass", b"".join(salt + digest for salt, digest in rows))
        self.assertNotIn("samepass", json.dumps(self.control("GET", "state")[1]))

    def test_logout_and_role_report(self):
        self.add_account("roleplayer", "pw")
        self.assertEqual(self.answer("sdk/logout.php", {"a": "roleplayer", "b": "pw"})["a"], "1")
        role = {"a": "roleplayer", "b": "41", "c": "r1", "d": "勇者", "e": "12", "f": "z1",
                "g": "一区", "h": "", "i": "app"}
        self.assertEqual(self.answer("sdk/setRole.php", role)["code"], "1")
        role["e"] = "13"
        self.answer("sdk/setRole.php", role)
        roles = self.control("GET", "state")[1]["roles"]
        self.assertEqual(len(roles), 1)
        self.assertEqual((roles[0]["roleName"], roles[0]["Level"]), ("勇者", "13"))
        self.assertEqual(self.answer("sdk/setRole.php", dict(role, a="ghost")),
                         {"code": "0", "msg": "用户不存在"})

    def test_version_check(self):
        self.control("POST", "state", {"version": {"gameVersion": "2.0", "updateURL": "http://u/"}})
        cases = [
            ("-1", False, {"a": "2", "d": "2.0"}),
            ("2.0", False, {"a": "2", "d": "2.0"}),
            ("1.9", False, {"a": "1", "b": "0", "c": "http://u/", "d": "2.0"}),
            ("-2", True, {"a": "1", "b": "1", "c": "http://u/", "d": "2.0"}),
        ]
        for known, force, expected in cases:
            with self.subTest(known=known, force=force):
                self.control("POST", "state", {"version": {"forceUpdate": force}})
                self.assertEqual(self.answer("sdk/update.php", {"a": "", "b": "41", "d": known,
                                                                "e": "ios"}), expected)


class PaymentTest(ServerTestCase):
    def pay(self, amount, name="payer"):
        return self.answer("sdk/mzbpay/mzbnew.php", {"a": "ptb", "b": amount, "f": name,
                                                      "g": "role", "h": "s1", "os": "ios"})

    def balance(self, name="payer"):
        return self.answer("sdk/mzbpay/getMZB.php", {"a": "app", "b": name})

    def test_currency_payment_spends_the_balance(self):
        self.add_account("payer", "pw", balance=100)
        self.assertEqual(self.balance(), {"a": "1", "b": "100", "c": "查询成功"})
        paid = self.pay("60")
        self.assertEqual((paid["a"], paid["c"]), ("1", "支付成功"))
        self.assertTrue(paid["b"])
        self.assertEqual(self.balance()["b"], "40")
        self.assertEqual(self.pay("60"), {"a": "-9", "b": "平台币余额不足", "c": "平台币余额不足"})
        self.assertEqual(self.balance()["b"], "40")
        for amount in ("0", "", "6.5", "-5", "abc", "5\n", "٣", "9" * 30):
            with self.subTest(amount=amount):
                self.assertEqual(self.pay(amount), {"a": "0", "c": "金额错误"})
        self.assertEqual(self.pay("1", name="ghost"), {"a": "0", "c": "用户不存在"})
        self.assertEqual(self.balance("ghost"), {"a": "0", "c": "用户不存在"})

    def test_pay_ways_carry_the_alipay_merchant_settings(self):
        answer = self.answer("sdk/getPayWay.php", {"a": "app", "b": "41"})
        self.assertEqual(answer["code"], "1")
        alipay = [entry for entry in answer["data"] if entry["a"] == "2"]
        self.assertEqual(len(alipay), 1)
        merchant = json.loads(alipay[0]["d"])
        settings = self.server.config["alipay"]
        self.assertEqual((merchant["DEFAULT_PARTNER"], merchant["DEFAULT_SELLER"],
                          merchant["URL_NOTIFY_URL"]),
                         (settings["partner"], settings["seller"],
                          settings["notifyURL"].replace("{port}", str(self.server.port))))
        with open(os.path.join(HERE, settings["privateKeyFile"])) as f:
            pem_lines = f.read().split()
        body = "".join(line for line in pem_lines if not line.startswith("-") and line not in (
            "RSA", "PRIVATE", "KEY-----"))
        self.assertEqual(merchant["PRIVATE"], body)
        self.assertEqual(base64.b64decode(body, validate=True)[:1], b"\x30")  # DER SEQUENCE

    def test_alipay_order_registration(self):
        self.add_account("payer", "pw")
        order = {"a": "zfb", "b": "6", "c": "payer", "os": "ios", "g": "20240101000000000"}
        self.assertEqual(self.answer("sdk/alipay/alipay.php", order),
                         {"a": "1", "b": "下单成功", "data": {"b": "下单成功"}})
        self.assertEqual(self.answer("sdk/alipay/alipay.php", order), {"a": "0", "b": "订单号重复"})
        self.assertEqual(self.answer("sdk/alipay/alipay.php", dict(order, g="2", b="x")),
                         {"a": "0", "b": "金额错误"})
        orders = self.control("GET", "state")[1]["orders"]
        self.assertEqual([(o["orderID"], o["paytype"], o["status"]) for o in orders],
                         [("20240101000000000", "zfb", 0)])

    def test_charge_records_by_status_and_page(self):
        self.add_account("payer", "pw")
        charges = [{"name": "payer", "orderID": "ok%02d" % i, "amount": str(i), "paytype": "wx",
                    "status": 1, "create_time": 1_700_000_000 + i} for i in range(12)]
        charges.append({"name": "payer", "orderID": "failed", "amount": "3", "paytype": "zfb",
                        "status": 0, "create_time": 1_700_000_000})
        self.assertEqual(self.control("POST", "state", {"charges": charges})[0], 200)

        def records(status, page):
            answer = self.answer("sdk/payRecords_page.php",
                                 {"a": "payer", "b": "app", "c": status, "d": page})
            self.assertEqual(answer["code"], "1")
            return [r["a"] for r in answer["data"]]

        self.assertEqual(records("1", "1"), ["ok%02d" % i for i in range(11, 1, -1)])
        self.assertEqual(records("1", "2"), ["ok01", "ok00"])
        self.assertEqual(records("1", "3"), [])
        self.assertEqual(len(records("1", "0")), 12)
        self.assertEqual(records("0", "1"), ["failed"])
        record = self.answer("sdk/payRecords_page.php",
                             {"a": "payer", "c": "0", "d": "1"})["data"][0]
        self.assertEqual((record["b"], record["paytype"], record["create_time"]),
                         ("3", "zfb", "1700000000"))
        self.assertTrue(record["d"])
        for status, page in (("x", "1"), ("1", "²"), ("1", "9" * 30), ("1", "-1")):
            with self.subTest(status=status, page=page):
                self.assertEqual(self.answer("sdk/payRecords_page.php",
                                             {"a": "payer", "c": status, "d": page}),
                                 {"code": "0", "msg": "参数错误"})

    def test_contacts(self):
        contacts = [{"tel": "1", "qq": "2", "mzbRate": "10", "message": "m", "libaoShow": "0"},
                    {"tel": "400", "qq": "123", "mzbRate": "10", "message": "n", "libaoShow": "1"}]
        self.control("POST", "state", {"contacts": contacts})
        answer = self.answer("sdk/searchUserBuImeil.php", {"a": "app"})
        self.assertEqual(answer["data"][-1], {"a": "400", "b": "123", "c": "10", "d": "n", "e": "1"})
        self.assertEqual(len(answer["data"]), 2)

    def test_wallet_parameters_are_signed(self):
        self.add_account("payer", "pw")
        fields = {"a": "wx", "b": "6", "c": "payer", "d": "role", "e": "s1", "f": "41", "os": "ios"}
        wx = self.answer("sdk/wxpay_v2/wxpay.php", fields)
        self.assertEqual(wx["code"], "1")
        data = dict(wx["data"])
        self.assertIsInstance(data["timestamp"], int)
        sign = data.pop("sign")
        text = "&".join("%s=%s" % (k, data[k]) for k in sorted(data))
        api_key = self.server.config["wechat"]["apiKey"]
        self.assertEqual(sign, hashlib.md5((text + "&key=" + api_key).encode()).hexdigest().upper())

        qq = self.answer("sdk/qqpay/qqpay.php", dict(fields, a="qq"))["data"]
        text = "appId=%s&bargainorId=%s&nonce=%s&pubAcc=%s&tokenId=%s" % (
            qq["appId"], qq["bargainorId"], qq["nonce"], qq["pubAcc"], qq["tokenId"])
        key = (self.server.config["qqWallet"]["signKey"] + "&").encode()
        self.assertEqual(qq["sig"], base64.b64encode(
            hmac.new(key, text.encode(), hashlib.sha1).digest()).decode())

        pending = [(o["paytype"], o["status"]) for o in self.control("GET", "state")[1]["orders"]]
        self.assertEqual(pending, [("wx", 0), ("qq", 0)])
        self.assertEqual(self.answer("sdk/wxpay_v2/wxpay.php", dict(fields, c="ghost")),
                         {"code": "0", "msg": "用户不存在"})


# ---- hostile requests: every one gets a clear answer or a bound --------------

def wire_body(json_bytes):
    """A body whose JSON layer is exactly these bytes (any nesting)."""
    text = base64.b64encode(json_bytes).decode("ascii")
    numbers = (str(ord(c) + KEY_CODES[i % 64]) for i, c in enumerate(text))
    return gzip.compress(("x" + "_".join(numbers) + "y").encode("ascii"))


def read_to_close(port, data, timeout):
    """Send raw bytes and read what comes back until the server closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        reply = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                return reply
            reply += piece


class HostileCodecTest(unittest.TestCase):
    def test_long_number_pieces_are_clamped_like_the_client(self):
        good = wirecodec.wire_text({"a": "1"})
        pieces = good[1:-1].split("_")
        cases = [
            ("leading zeros", "0" * 5000 + pieces[0], {"a": "1"}),
            ("too many digits", "9" * 5000, None),
            ("too many digits, negative", "-" + "9" * 5000, None),
        ]
        for name, first, expected in cases:
            with self.subTest(name):
                body = gzip.compress(("x" + "_".join([first] + pieces[1:]) + "y").encode())
                if expected is None:
                    with self.assertRaises(wirecodec.CodecError):
                        wirecodec.decode(body)
                else:
                    self.assertEqual(wirecodec.decode(body), expected)

    def test_deep_json_and_inflating_bodies_are_refused(self):
        bomb = gzip.compress(b"x" + b"0" * (wirecodec.MAX_WIRE_TEXT + 1024) + b"y")
        self.assertLess(len(bomb), 128 * 1024)
        for name, body in [("nested 100,000 deep", wire_body(b"[" * 100000 + b"]" * 100000)),
                           ("inflates beyond the limit", bomb)]:
            with self.subTest(name):
                with self.assertRaises(wirecodec.CodecError):
                    wirecodec.decode(body)


class HostileRequestTest(ServerTestCase):
    def exchange(self, data, timeout=5):
        """Raw bytes out; the status line's code back (None when closed without one)."""
        reply = read_to_close(self.server.port, data, timeout)
        return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else None

    def test_bodies_the_codec_cannot_take_get_a_refusal(self):
        long_piece = gzip.compress(("x" + "9" * 5000 + "_1y").encode())
        bomb = gzip.compress(b"x" + b"0" * (wirecodec.MAX_WIRE_TEXT + 1024) + b"y")
        for name, body in [("long number", long_piece), ("inflating", bomb),
                           ("deep JSON", wire_body(b"[" * 100000 + b"]" * 100000))]:
            with self.subTest(name):
                status, _, answer = self.raw_request("POST", "/sdk/login.php", body)
                self.assertEqual(status, 400)
                self.assertEqual(wirecodec.decode(answer)["a"], "0")

    def test_chunked_bodies_are_checked_before_they_are_read(self):
        head = self.head(["POST /sdk/login.php HTTP/1.1", "Transfer-Encoding: chunked"])
        cases = [
            # A chunk announced beyond the limit is refused without waiting for it.
            ("announced too large", head + b"%x\r\n" % (devserver.MAX_BODY + 1), 413),
            ("many chunks too large", head + (b"100000\r\n" + b"z" * 0x100000 + b"\r\n") * 4 + b"1\r\n", 413),
            ("negative size", head + b"-5\r\n", 400),
            ("size not hexadecimal", head + b"zz\r\n", 400),
            ("endless size line", head + b"1" * (devserver.MAX_CHUNK_LINE + 1), 400),
        ]
        for name, data, status in cases:
            with self.subTest(name):
                self.assertEqual(self.exchange(data), status)

    def test_content_length_is_checked(self):
        for length, status in [("-5", 400), ("ten", 400), (str(devserver.MAX_BODY + 1), 413)]:
            with self.subTest(length):
                data = self.head(["POST /sdk/login.php HTTP/1.1", "Content-Length: " + length])
                self.assertEqual(self.exchange(data), status)

    def test_the_record_masks_passwords(self):
        self.add_account("player1", "secret-pw-1")
        self.post("sdk/login.php", {"a": "player1", "b": "secret-pw-1", "c": "3"})
        self.post("sdk/registernew.php", {"a": "player2", "b": "secret-pw-2"})
        self.post("sdk/getPayWay.php", {"a": "appid", "b": "41", "password": "secret-pw-3"})
        self.raw_request("GET", "/index.php?s=x&pwd=secret-pw-4&n=1", b"",
                         {"Host": self.host("portal.localhost"), "Authorization": "Basic secret-pw-5"})
        _, recorded = self.control("GET", "requests")
        self.assertNotIn("secret-pw", json.dumps(recorded, ensure_ascii=False))
        mask = self.server.record_mask.mask
        self.assertEqual(recorded[0]["fields"], {"a": "player1", "b": mask("secret-pw-1"), "c": "3"})
        self.assertEqual(recorded[1]["fields"]["b"], mask("secret-pw-2"))
        self.assertEqual(recorded[2]["fields"], {"a": "appid", "b": "41", "password": mask("secret-pw-3")})
        self.assertEqual(recorded[3]["query"], "s=x&pwd=%s&n=1" % mask("secret-pw-4"))
        self.assertEqual(recorded[3]["headers"]["Authorization"], mask("Basic secret-pw-5"))
        # A mask is the HMAC under the record key: only who holds the key can compute it.
        self.assertEqual(devserver.RecordMask("k").mask("pw"),
                         "masked:" + hmac.new(b"k", b"pw", hashlib.sha1).hexdigest()[:16])
        self.assertNotEqual(devserver.RecordMask().mask("pw"), devserver.RecordMask().mask("pw"))

    def test_the_record_keeps_only_the_latest_requests(self):
        controls = devserver.Controls()
        for i in range(devserver.MAX_RECORDED + 5):
            controls.record({"n": i})
        recorded = controls.recorded()
        self.assertEqual(len(recorded), devserver.MAX_RECORDED)
        self.assertEqual((recorded[0]["n"], recorded[-1]["n"]), (5, devserver.MAX_RECORDED + 4))


class IdleConnectionTest(ServerTestCase):
    """A server whose connections time out after a fifth of a second."""

    server_options = {"idle_timeout": 0.2}

    def test_idle_and_trickling_connections_are_closed(self):
        cases = [
            ("nothing sent", b"", b""),
            ("head never finished", self.head(["POST /sdk/login.php HTTP/1.1"])[:-2], b""),
            ("body stops short", self.head(["POST /sdk/login.php HTTP/1.1", "Content-Length: 100"]) + b"abc",
             b"HTTP/1.1 408"),
        ]
        for name, data, start in cases:
            with self.subTest(name):
                # The bound of the wait is the client's own time-out, far above the server's.
                reply = read_to_close(self.server.port, data, 10)
                self.assertTrue(reply.startswith(start), reply[:40])



class AccessTest(ServerTestCase):
    """The server answers its own loopback names only, and its control path to the token only."""

    def exchange(self, host, request, body=b""):
        """One raw request with this Host (None: no Host line); the status code, or None when closed."""
        method, path, extra = request
        lines = ["%s %s HTTP/1.1" % (method, path)] + ([] if host is None else ["Host: " + host])
        lines += extra + ["Content-Length: %d" % len(body)]
        reply = read_to_close(self.server.port, ("\r\n".join(lines) + "\r\n\r\n").encode() + body, 5)
        return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/") else None

    def test_only_loopback_names_with_the_servers_port_are_served(self):
        self.add_account("keeper", "pw")
        port = self.server.port
        hosts = [
            ("127.0.0.1:%d" % port, True),
            ("localhost:%d" % port, True),
            ("LocalHost:%d" % port, True),
            ("portal.localhost:%d" % port, True),
            ("%s:%d" % (SDK_HOST, port), True),
            ("evil.example:%d" % port, False),  # a foreign name rebound to the loopback address
            ("portal.localhost.evil.example:%d" % port, False),
            ("127.0.0.2:%d" % port, False),
            ("localhost:%d" % (port + 1), False),
            ("localhost", False),
            ("localhost.:%d" % port, False),
            ("[::1]:%d" % port, False),
            ("", False),
            (None, False),
        ]
        token = "%s: %s" % (devserver.CONTROL_TOKEN_HEADER, CONTROL_TOKEN)
        requests = [("GET", "/_control/state", [token]), ("GET", "/index.php?s=index/index", []),
                    ("GET", "/sdk/login.php", [])]
        for host, served in hosts:
            for request in requests:
                with self.subTest(host=host, path=request[1]):
                    status = self.exchange(host, request)
                    self.assertNotIn(status, (None, 421) if served else ())
                    if not served:
                        self.assertEqual(status, 421)
            with self.subTest(host=host, what="reset"):
                self.assertEqual(self.exchange(host, ("POST", "/_control/reset", [token]), b'{"data": true}'),
                                 200 if served else 421)
                if served:
                    self.add_account("keeper", "pw")
                self.assertEqual([a["name"] for a in self.control("GET", "state")[1]["accounts"]], ["keeper"])
        # The foreign requests, which come last, are not even recorded.
        recorded_hosts = {r["host"] for r in self.control("GET", "requests")[1]}
        self.assertLessEqual(recorded_hosts, {h for h, served in hosts if served})

    def test_the_control_path_answers_its_token_only(self):
        self.add_account("keeper", "pw")
        header = devserver.CONTROL_TOKEN_HEADER
        cases = [
            ("a page's form", {"Content-Type": "application/x-www-form-urlencoded",
                               "Origin": "http://evil.example"}, b"data=true"),
            ("no token", {}, b'{"data": true}'),
            ("empty token", {header: ""}, b'{"data": true}'),
            ("wrong token", {header: "u" * len(CONTROL_TOKEN)}, b'{"data": true}'),
            ("the token cut short", {header: CONTROL_TOKEN[:-1]}, b'{"data": true}'),
            ("the token and more", {header: CONTROL_TOKEN + "t"}, b'{"data": true}'),
        ]
        for name, headers, body in cases:
            with self.subTest(name):
                self.assertEqual(self.raw_request("POST", "/_control/reset", body, headers)[0], 403)
                self.assertEqual(self.raw_request("GET", "/_control/requests", b"", headers)[0], 403)
        self.assertEqual([a["name"] for a in self.control("GET", "state")[1]["accounts"]], ["keeper"])


class ControlOffTest(ServerTestCase):
    """A server started without a token, as ./run starts it: no control path at all."""

    server_options = {"control_token": None}

    def setUp(self):
        pass  # nothing to reset through the control path

    def test_the_control_path_is_not_there(self):
        for method, name in (("GET", "state"), ("POST", "reset"), ("GET", "requests")):
            with self.subTest(name):
                status, _, _ = self.raw_request(method, "/_control/" + name, b"{}",
                                                {devserver.CONTROL_TOKEN_HEADER: CONTROL_TOKEN})
                self.assertEqual(status, 404)

    def test_a_token_must_come_from_the_environment_and_be_long(self):
        os.environ.pop(devserver.CONTROL_TOKEN_VARIABLE, None)
        self.assertEqual(devserver.main(["--port", "0", "--db", ":memory:", "--test-control"]), 1)
        with self.assertRaises(ValueError):
            devserver.DevServer(0, ":memory:", os.path.join(HERE, "config.json"), control_token="short")


class ManualClock:
    """The server's clock, moved by the test; `read` is set whenever the server reads it."""

    def __init__(self):
        self.now = 0.0
        self.read = threading.Event()

    def __call__(self):
        self.read.set()
        return self.now


class RequestDeadlineTest(ServerTestCase):
    """Requests must be in within a minute of the server's manual clock."""

    server_options = {"request_deadline": 60, "idle_timeout": 10, "clock": ManualClock()}

    def test_a_request_trickling_past_its_deadline_is_ended(self):
        clock = self.server.clock
        head = self.head(["POST /sdk/login.php HTTP/1.1", "Content-Length: 100", "Expect: 100-continue"])
        cases = [
            # Cut in its head: closed without an answer.
            ("in its head", head[:20], None, b""),
            # Cut in its body (the server said "100 Continue" when it had the head): 408.
            ("in its body", head, b"HTTP/1.1 100 Continue\r\n\r\n", b"HTTP/1.1 408"),
        ]
        for name, start, continued, answer in cases:
            with self.subTest(name):
                clock.read.clear()
                with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as s:
                    s.sendall(start)
                    self.assertTrue(clock.read.wait(5))  # the connection's deadline is set
                    if continued:
                        self.assertEqual(s.recv(len(continued)), continued)
                    clock.now += 61
                    s.sendall(b"a")  # each byte within the idle time-out, but past the deadline
                    reply = b""
                    while piece := s.recv(65536):
                        reply += piece
                self.assertTrue(reply.startswith(answer), reply[:40])


class ConnectionBoundTest(ServerTestCase):
    server_options = {"max_connections": 2}

    def setUp(self):
        pass  # no connection but the test's own

    def test_connections_beyond_the_bound_are_answered_busy(self):
        port = self.server.port
        idle = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(2)]
        try:
            self.assertTrue(read_to_close(port, b"", 5).startswith(b"HTTP/1.1 503"))
        finally:
            for connection in idle:
                connection.close()
        # The idle connections' threads end, and their places are served again.
        for _ in range(500):
            status, _, _ = self.raw_request("GET", "/_control/held", b"",
                                            {devserver.CONTROL_TOKEN_HEADER: CONTROL_TOKEN})
            if status != 503:
                break
            threading.Event().wait(0.01)
        self.assertEqual(status, 200)


class ListenBacklogTest(unittest.TestCase):
    def test_a_burst_of_connections_waits_to_be_accepted(self):
        server = devserver.DevServer(0, ":memory:", os.path.join(HERE, "config.json"))  # not accepting yet
        connections = []
        try:
            for _ in range(64):
                connections.append(socket.create_connection(("127.0.0.1", server.port), timeout=2))
        finally:
            for connection in connections:
                connection.close()
            server.server_close()


if __name__ == "__main__":
    unittest.main()
