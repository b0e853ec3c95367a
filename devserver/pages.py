"""The devserver's web pages: the portal, the SDK's web pages and the advert endpoint.

Every base URL of the app has a host name of its own, all served by this one
process on one port:

    portal.localhost    the portal page ("index.php?s=index/index/AppID/...")
    account.localhost   the account pages: user centre (signed), forgot password
    qxsdk.localhost     the SDK server's pages: gift, customer service, forum
                        (signed), agreement, payment explanation
    advert.localhost    the advert endpoint ("index.php?s=/Index/api_advert")
                        and the advert image

A page asked for under another of these host names is not found (404), so the
host comparisons of the app's web screens mean something. Any other host name
(127.0.0.1, localhost) is served by path alone.

The signed pages check their query ("gameid", "username", "logintime",
"sign") against the key `webSignKey` of config.json: sign must be the MD5 of
"username=NAME&appkey=KEY&logintime=TIME"; a missing or wrong sign answers an
error page with status 403.

Scripts of the pages talk to the app through the objects it binds into them:
the portal calls ROOTVC.webLogin() and ROOTVC.checkApp(ids) and defines
login(name); the SDK pages call UserHtmlVC.showAlert(text) and
UserHtmlVC.reLoadLogin().
"""

import hashlib
import hmac
import html
import json
import struct
import zlib
from urllib.parse import parse_qsl, unquote

HOST_ROLES = ("portal", "account", "qxsdk", "advert", "pay")
HTML_TYPE = "text/html; charset=utf-8"
PORTAL_GAME_IDS = "41,42,43"


# ---- entry ------------------------------------------------------------------

def handle(handler, method, path, query, headers, body):
    """Answer one page request: (status, headers, body), or None for 404."""
    host = headers.get("Host", "") or ""
    role = host_role(host)
    params = query_pairs(query)
    s = params.get("s", "")
    config = handler.server.config
    page = Page(host, handler.server.port, config)

    if path == "index.php" and s.startswith("/Index/api_advert"):
        return page.on(role, "advert", lambda: advert_answer(page, method, body))
    if path in ("", "index.php") and (path == "" or s.startswith("index/index")):
        return page.on(role, "portal", lambda: portal_page(page, s))
    if path == "api.php" and s.startswith("/user/findpass"):
        return page.on(role, "account", lambda: forgot_password_page(page, s))
    if path == "api.php" and s.startswith("/user/index/username/"):
        # The user centre's address puts its signed query after the path inside
        # "s": "s=/user/index/username/?gameid=41&username=...".
        signed = dict(params)
        inner = s.split("?", 1)[1] if "?" in s else ""
        signed.update(query_pairs(inner))
        return page.on(role, "account", lambda: page.signed(signed, user_centre_page))
    if path in SDK_SIGNED_PAGES:
        return page.on(role, "qxsdk", lambda: page.signed(params, SDK_SIGNED_PAGES[path]))
    if path == "sdk/xieyi.html":
        return page.on(role, "qxsdk", lambda: agreement_page(page))
    if path == "sdk/pay_des.html":
        return page.on(role, "qxsdk", lambda: payment_explanation_page(page))
    if path == "advert/launch.png":
        return page.on(role, "advert", lambda: (200, {"Content-Type": "image/png"}, advert_image()))
    if path == "advert/landing.html":
        return page.on(role, "advert", lambda: advert_landing_page(page))
    return None


def host_role(host):
    """The role of a host name ("portal.localhost:8510" -> "portal"), or None."""
    name = host.rsplit(":", 1)[0] if not host.endswith("]") else host
    first = name.split(".", 1)[0].lower()
    return first if first in HOST_ROLES and name.lower().endswith(".localhost") else None


def query_pairs(query):
    """The query's pairs, values percent-decoded ("+" stays "+", as the app sends it)."""
    pairs = {}
    for part in query.split("&") if query else ():
        name, _, value = part.partition("=")
        pairs.setdefault(unquote(name), unquote(value))
    return pairs


def form_pairs(body):
    try:
        return dict(parse_qsl(body.decode("utf-8"), keep_blank_values=True))
    except UnicodeDecodeError:
        return {}


def sign_of(username, logintime, key):
    text = "username=%s&appkey=%s&logintime=%s" % (username, key, logintime)
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class Page:
    """What a page needs to know about the request: host, port and settings."""

    def __init__(self, host, port, config):
        self.host = host
        self.port = port
        self.config = config
        self.settings = config.get("pages", {}) if isinstance(config.get("pages"), dict) else {}

    def on(self, role, wanted, build):
        """Build the answer when the request's host may serve this page."""
        if role is not None and role != wanted:
            return None
        return build()

    def base(self, role):
        """The base URL of another host of the same server: "http://ROLE.localhost:PORT/"."""
        return "http://%s.localhost:%d/" % (role, self.port)

    def own_base(self):
        return "http://%s/" % self.host if self.host else self.base("qxsdk")

    def signed(self, params, build):
        key = self.config.get("webSignKey", "")
        username = params.get("username")
        logintime = params.get("logintime")
        sign = params.get("sign", "")
        if not key or not username or not logintime or not sign:
            return error_page("缺少签名参数，请重新登录")
        expected = sign_of(username, logintime, key)
        if not hmac.compare_digest(expected.encode("ascii"), sign.lower().encode("utf-8")):
            return error_page("签名校验失败，请重新登录")
        return build(self, username, params.get("gameid", ""))


def document(title, body, script=""):
    """A page: UTF-8 HTML with a title, a body and an optional script."""
    text = ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width\">\n"
            "<title>%s</title>\n</head>\n<body>\n%s\n%s</body>\n</html>\n"
            % (html.escape(title), body, "<script>\n%s\n</script>\n" % script if script else ""))
    return 200, {"Content-Type": HTML_TYPE}, text.encode("utf-8")


def error_page(message):
    status, headers, body = document("出错了", "<h1>出错了</h1>\n<p id=\"error\">%s</p>"
                                     % html.escape(message))
    return 403, headers, body


def js_string(text):
    """A script string literal for `text` that is safe inside a script element.

    "<", ">" and "&" are written as escapes: inside a script element "</script"
    ends it, and "<!--" followed by "<script" makes the parser read past the
    element's own end tag. The line separators U+2028 and U+2029 are escaped
    too, since older script engines end a line at them."""
    return (json.dumps(text, ensure_ascii=False)
            .replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
            .replace("\u2028", "\\u2028").replace("\u2029", "\\u2029"))


# ---- portal -----------------------------------------------------------------

def portal_page(page, s):
    # "index/index/AppID/<channel>/OpenID/<app id>/gameid/41/agent/<channel>/imei/<id>"
    words = s.split("/")[2:]
    segments = {}
    for i in range(0, len(words) - 1, 2):
        segments.setdefault(words[i], words[i + 1])
    rows = "\n".join(
        "<li>%s: <span id=\"%s\">%s</span></li>" % (label, name, html.escape(segments.get(key, "")))
        for label, name, key in (("渠道", "channel", "AppID"), ("平台", "openid", "OpenID"),
                                 ("游戏", "gameid", "gameid"), ("推广", "agent", "agent"),
                                 ("设备", "imei", "imei")))
    body = """<h1>七喜游戏大厅</h1>
<p>当前用户: <span id="username">未登录</span></p>
<p><a id="login" href="javascript:webLogin()">登录</a></p>
<p><a id="check" href="javascript:checkGames()">检查已安装的游戏</a> <span id="installed"></span></p>
<ul>
%s
</ul>
<p><a id="agreement" href="%s">用户协议</a></p>""" % (rows, html.escape(page.base("qxsdk") + "sdk/xieyi.html"))
    script = """var loggedInUser = null;
function login(name) {
    loggedInUser = name;
    document.getElementById('username').textContent = name;
}
function webLogin() {
    if (typeof ROOTVC === 'undefined') return;
    ROOTVC.webLogin();
}
function checkGames() {
    if (typeof ROOTVC === 'undefined') return;
    var answer = ROOTVC.checkApp(%s);
    document.getElementById('installed').textContent = answer;
}""" % js_string(PORTAL_GAME_IDS)
    return document("七喜游戏大厅", body, script)


# ---- account pages ----------------------------------------------------------

def forgot_password_page(page, s):
    # Three steps, each a page of its own, so that the page's history can be walked back.
    step = s.rsplit("/", 1)[-1] if s.startswith("/user/findpass/step/") else "1"
    if step == "2":
        body = """<h1>找回密码</h1>
<p>请选择找回方式</p>
<p><a id="next" href="/api.php?s=/user/findpass/step/3">通过客服找回</a></p>"""
    elif step == "3":
        tel = contact(page, "tel")
        body = """<h1>联系客服</h1>
<p>请拨打客服电话 <span id="tel">%s</span>，核实身份后重设密码。</p>""" % html.escape(tel)
    else:
        body = """<h1>忘记密码</h1>
<p>找回密码需要核实您的账号。</p>
<p><a id="next" href="/api.php?s=/user/findpass/step/2">下一步</a></p>"""
    return document("忘记密码", body)


def user_centre_page(page, username, gameid):
    body = """<h1>用户中心</h1>
<p>账号: <span id="username">%s</span></p>
<p>游戏: <span id="gameid">%s</span></p>
<p><a id="notice" href="javascript:notice()">账号安全</a></p>
<p><a id="relogin" href="javascript:reLoadLogin()">切换账号</a></p>
<p><a id="portal" href="%s">游戏大厅</a></p>""" % (html.escape(username), html.escape(gameid),
                                                html.escape(page.base("portal")))
    script = """function notice() {
    if (typeof UserHtmlVC === 'undefined') return;
    UserHtmlVC.showAlert(%s);
}
function reLoadLogin() {
    if (typeof UserHtmlVC === 'undefined') return;
    UserHtmlVC.reLoadLogin();
}""" % js_string("您的账号 %s 安全" % username)
    return document("用户中心", body, script)


# ---- SDK server pages -------------------------------------------------------

def gift_page(page, username, gameid):
    code = hashlib.md5(("gift:%s:%s" % (username, gameid)).encode("utf-8")).hexdigest()[:10].upper()
    body = """<h1>礼包中心</h1>
<p>新手礼包: <span id="gift">金币 x 1000</span></p>
<p><a id="take" href="javascript:takeGift()">领取</a></p>
<p><a id="portal" href="%s">游戏大厅</a></p>""" % html.escape(page.base("portal"))
    script = """function takeGift() {
    if (typeof UserHtmlVC === 'undefined') return;
    UserHtmlVC.showAlert(%s);
}""" % js_string("礼包码: " + code)
    return document("礼包中心", body, script)


def service_page(page, username, gameid):
    tel, qq = contact(page, "tel"), contact(page, "qq")
    body = """<h1>客服中心</h1>
<p>客户热线: <span id="tel">%s</span></p>
<p>客户QQ: <span id="qq">%s</span></p>
<p><a id="copy" href="javascript:copyQQ()">复制QQ号</a></p>
<p><a id="portal" href="%s">游戏大厅</a></p>""" % (html.escape(tel), html.escape(qq),
                                                html.escape(page.base("portal")))
    script = """function copyQQ() {
    if (typeof UserHtmlVC === 'undefined') return;
    UserHtmlVC.showAlert(%s);
}""" % js_string("已复制QQ号 " + qq)
    return document("客服中心", body, script)


def forum_page(page, username, gameid):
    body = """<h1>玩家论坛</h1>
<p>欢迎 <span id="username">%s</span></p>
<ul>
<li><a id="topic" href="javascript:UserHtmlVC.showAlert('帖子暂未开放')">新手攻略</a></li>
</ul>
<p><a id="relogin" href="javascript:UserHtmlVC.reLoadLogin()">重新登录</a></p>
<p><a id="portal" href="%s">游戏大厅</a></p>""" % (html.escape(username), html.escape(page.base("portal")))
    return document("玩家论坛", body)


SDK_SIGNED_PAGES = {
    "vosdkfloat/gift.php": gift_page,
    "vosdkfloat/kefu.php": service_page,
    "forum.php": forum_page,
}


def agreement_page(page):
    body = """<h1>用户协议</h1>
<p>欢迎使用七喜游戏服务。注册或使用账号，即表示您同意本协议。</p>
<p>一、账号仅限本人使用，请妥善保管密码。</p>
<p>二、请遵守游戏规则，文明游戏。</p>
<p>三、充值所得的平台币不可退还或转让。</p>"""
    return document("用户协议", body)


def payment_explanation_page(page):
    body = """<h1>充值说明</h1>
<p>1. 支持支付宝、微信支付、QQ钱包和平台币。</p>
<p>2. 1元 = 10平台币，充值成功后立即到账。</p>
<p>3. 如遇问题，请联系客服 <span id="tel">%s</span>。</p>
<p><a id="agreement" href="/sdk/xieyi.html">用户协议</a></p>""" % html.escape(contact(page, "tel"))
    return document("充值说明", body)


def contact(page, key):
    contacts = page.config.get("contacts") or [{}]
    first = contacts[0] if isinstance(contacts[0], dict) else {}
    return str(first.get(key, ""))


# ---- advert -----------------------------------------------------------------

def advert_answer(page, method, body):
    """The advert request: POST with the form field "appid"; JSON answer."""
    if method != "POST":
        return 405, {"Allow": "POST", "Content-Type": "text/plain"}, b"use POST\n"
    appid = form_pairs(body).get("appid", "")
    if not appid:
        answer = {"status": 400, "msg": "缺少appid"}
    else:
        base = page.own_base()
        answer = {"status": 200, "msg": "ok",
                  "data": {"image_url": base + "advert/launch.png",
                           "url": base + "advert/landing.html"}}
    return 200, {"Content-Type": "application/json; charset=utf-8"}, \
        json.dumps(answer, ensure_ascii=False).encode("utf-8")


def advert_landing_page(page):
    return document("七喜游戏", "<h1>七喜游戏</h1>\n<p>新游上线，快来体验！</p>")


_ADVERT_IMAGE = None


def advert_image():
    """A 320 x 568 PNG: a red background with a white band, made once."""
    global _ADVERT_IMAGE
    if _ADVERT_IMAGE is None:
        width, height = 320, 568
        rows = []
        for y in range(height):
            colour = b"\xff\xff\xff" if 260 <= y < 308 else b"\xd8\x1e\x2c"
            rows.append(b"\x00" + colour * width)
        _ADVERT_IMAGE = png(width, height, b"".join(rows))
    return _ADVERT_IMAGE


def png(width, height, raw_rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw_rows, 9)) + chunk(b"IEND", b""))
