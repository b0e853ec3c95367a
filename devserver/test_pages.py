"""Tests of the devserver's pages (pages.handle), without a socket."""

import hashlib
import json
import struct
import unittest
import zlib
from urllib.parse import quote

import pages

KEY = "qxdevsign"
PORT = 8510


class FakeServer:
    def __init__(self):
        self.config = {"webSignKey": KEY, "contacts": [{"tel": "400-800-0000", "qq": "800000001"}]}
        self.port = PORT


class FakeHandler:
    server = FakeServer()


def ask(host, path, query="", method="GET", body=b""):
    headers = {"Host": "%s:%d" % (host, PORT)} if host else {}
    return pages.handle(FakeHandler(), method, path, query, headers, body)


def signed_query(username="player1", logintime="1700000000", key=KEY, gameid="41", written=None):
    sign = hashlib.md5(("username=%s&appkey=%s&logintime=%s" % (username, key, logintime)).encode()).hexdigest()
    return "gameid=%s&username=%s&logintime=%s&sign=%s" % (gameid, written or username, logintime, sign)


def text(answer):
    return answer[2].decode("utf-8")


class RoutingTest(unittest.TestCase):
    def test_pages_are_served_by_their_host_only(self):
        portal = ("index.php", "s=index/index/AppID/abc/OpenID/12345678/gameid/41/agent/abc/imei/X")
        cases = [
            ("portal.localhost", portal, 200),
            ("account.localhost", portal, None),
            ("127.0.0.1", portal, 200),  # a host of no role: by path alone
            ("portal.localhost", ("", ""), 200),  # the portal's home, linked from the SDK pages
            ("qxsdk.localhost", ("sdk/xieyi.html", ""), 200),
            ("portal.localhost", ("sdk/xieyi.html", ""), None),
            ("qxsdk.localhost", ("sdk/pay_des.html", ""), 200),
            ("account.localhost", ("api.php", "s=/user/findpass"), 200),
            ("qxsdk.localhost", ("api.php", "s=/user/findpass"), None),
            ("advert.localhost", ("advert/launch.png", ""), 200),
            ("qxsdk.localhost", ("nothing.html", ""), None),
        ]
        for host, (path, query), status in cases:
            with self.subTest(host=host, path=path):
                answer = ask(host, path, query)
                self.assertEqual(None if answer is None else answer[0], status)

    def test_portal_page_shows_its_segments_escaped_and_defines_the_bridge_calls(self):
        answer = ask("portal.localhost", "index.php",
                     "s=index/index/AppID/<b>/OpenID/12345678/gameid/41/agent/<b>/imei/ID-1")
        page = text(answer)
        self.assertIn("&lt;b&gt;", page)
        self.assertNotIn("<b>", page)
        self.assertIn("ROOTVC.webLogin()", page)
        self.assertIn("ROOTVC.checkApp(", page)
        self.assertIn("function login(name)", page)
        self.assertIn('<span id="imei">ID-1</span>', page)

    def test_forgot_password_steps_link_to_the_next_step(self):
        first = text(ask("account.localhost", "api.php", "s=/user/findpass"))
        self.assertIn("/api.php?s=/user/findpass/step/2", first)
        second = text(ask("account.localhost", "api.php", "s=/user/findpass/step/2"))
        self.assertIn("/api.php?s=/user/findpass/step/3", second)
        third = text(ask("account.localhost", "api.php", "s=/user/findpass/step/3"))
        self.assertIn("400-800-0000", third)


class SignedPagesTest(unittest.TestCase):
    def test_signed_pages_check_the_sign(self):
        good = signed_query()
        wrong_key = signed_query(key="another-key")
        cases = [
            ("qxsdk.localhost", "vosdkfloat/gift.php", good, 200),
            ("qxsdk.localhost", "vosdkfloat/kefu.php", good, 200),
            ("qxsdk.localhost", "forum.php", good, 200),
            ("qxsdk.localhost", "forum.php", wrong_key, 403),
            ("qxsdk.localhost", "forum.php", "gameid=41&username=player1&logintime=1700000000", 403),
            ("qxsdk.localhost", "forum.php", good.replace("logintime=1700000000", "logintime=1700000001"), 403),
            ("qxsdk.localhost", "forum.php", good + "\u00e9", 403),  # a sign with a non-ASCII tail
            ("account.localhost", "api.php", "s=/user/index/username/?" + good, 200),
            ("account.localhost", "api.php", "s=/user/index/username/?" + wrong_key, 403),
            # A name with the query's own characters and Chinese letters, escaped as UTF-8.
            ("qxsdk.localhost", "forum.php", signed_query("a&b#c+d%e玩家", written=quote("a&b#c+d%e玩家", safe="")), 200),
            ("qxsdk.localhost", "forum.php", signed_query("a+b", written="a b"), 403),
        ]
        for host, path, query, status in cases:
            with self.subTest(path=path, query=query):
                self.assertEqual(ask(host, path, query)[0], status)

    def test_user_centre_shows_the_player_and_calls_the_page_object(self):
        page = text(ask("account.localhost", "api.php", "s=/user/index/username/?" + signed_query("p&q", written="p%26q")))
        self.assertIn('<span id="username">p&amp;q</span>', page)
        self.assertIn("UserHtmlVC.showAlert(", page)
        self.assertIn("UserHtmlVC.reLoadLogin()", page)
        self.assertIn("http://portal.localhost:%d/" % PORT, page)

    def test_page_scripts_carry_any_user_name_inside_their_own_element(self):
        # "</script" would end the element early; "<!--" then "<script" would make
        # the parser read on past the element's own end tag.
        for name in ("</script><b>x", "<!--<script>", "a\u2028b", "\"'\\"):
            with self.subTest(name=name):
                query = "s=/user/index/username/?" + signed_query(name)
                page = text(ask("account.localhost", "api.php", query))
                script = page[page.index("<script>\n") + len("<script>\n"):page.rindex("\n</script>")]
                for sequence in ("</", "<!--", "<script"):
                    self.assertNotIn(sequence, script.lower())
                literal = script[script.index("showAlert(") + len("showAlert("):script.index(");")]
                self.assertEqual(json.loads(literal), "您的账号 %s 安全" % name)

    def test_error_page_names_the_problem(self):
        answer = ask("qxsdk.localhost", "vosdkfloat/gift.php", signed_query(key="x"))
        self.assertIn("签名校验失败", text(answer))


class AdvertTest(unittest.TestCase):
    def test_advert_answer(self):
        answer = ask("advert.localhost", "index.php", "s=/Index/api_advert", "POST", b"appid=12345678")
        self.assertEqual(answer[0], 200)
        self.assertTrue(answer[1]["Content-Type"].startswith("application/json"))
        value = json.loads(answer[2])
        self.assertEqual(value["status"], 200)
        self.assertEqual(value["data"]["image_url"], "http://advert.localhost:%d/advert/launch.png" % PORT)
        self.assertEqual(value["data"]["url"], "http://advert.localhost:%d/advert/landing.html" % PORT)

    def test_advert_refusals(self):
        no_appid = ask("advert.localhost", "index.php", "s=/Index/api_advert", "POST", b"other=1")
        self.assertEqual(json.loads(no_appid[2])["status"], 400)
        self.assertEqual(ask("advert.localhost", "index.php", "s=/Index/api_advert", "GET")[0], 405)

    def test_advert_image_is_a_png_of_its_size(self):
        data = ask("advert.localhost", "advert/launch.png")[2]
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        self.assertEqual((width, height), (320, 568))
        length = struct.unpack(">I", data[33:37])[0]
        raw = zlib.decompress(data[41:41 + length])
        self.assertEqual(len(raw), height * (1 + 3 * width))


if __name__ == "__main__":
    unittest.main()
