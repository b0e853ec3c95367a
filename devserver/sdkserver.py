"""The SDK server's request logic over SQLite.

Every SDK request is a dictionary of one-letter text fields; every answer is a
JSON object in one of two shapes: a status under "a" with the message under
another letter, or "code", "msg" and "data". Statuses are sent as texts ("1"
is success). The store keeps accounts (salted password hashes only), their
platform-currency balances, role reports, orders (which are also the charge
records) and the customer-service contacts.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import secrets
import sqlite3
import threading
import time
import uuid
from decimal import Decimal

PBKDF2_ITERATIONS = 50_000
RECORDS_PAGE_SIZE = 10
MAX_NAME_LENGTH = 64
MAX_PASSWORD_LENGTH = 64
# The largest integer a stored column takes (SQLite's INTEGER is 64-bit).
MAX_INTEGER = 2 ** 63 - 1
_MONEY = re.compile(r"[0-9]{1,9}(\.[0-9]{1,2})?")
_CURRENCY = re.compile(r"[0-9]{1,9}")
_PAGE = re.compile(r"[0-9]{1,6}")

SCHEMA = """
CREATE TABLE IF NOT EXISTS accounts (
    name TEXT PRIMARY KEY,
    salt BLOB NOT NULL,
    password_hash BLOB NOT NULL,
    balance INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS roles (
    user_name TEXT NOT NULL,
    game_id TEXT NOT NULL,
    role_id TEXT NOT NULL,
    role_name TEXT, level TEXT, zone_id TEXT, zone_name TEXT, attach TEXT, app_id TEXT,
    reported INTEGER NOT NULL,
    PRIMARY KEY (user_name, game_id, role_id)
);
CREATE TABLE IF NOT EXISTS orders (
    order_id TEXT PRIMARY KEY,
    user_name TEXT NOT NULL,
    amount TEXT NOT NULL,
    paytype TEXT NOT NULL,
    status INTEGER NOT NULL,
    create_time INTEGER NOT NULL,
    role_id TEXT, server_id TEXT, game_id TEXT, app_id TEXT, channel TEXT,
    product_name TEXT, product_desc TEXT, cp_extend TEXT
);
CREATE TABLE IF NOT EXISTS wechat_prepays (
    prepay_id TEXT PRIMARY KEY,
    appid TEXT NOT NULL,
    out_trade_no TEXT NOT NULL,
    total_fee INTEGER NOT NULL,
    body TEXT, notify_url TEXT NOT NULL,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS payment_notices (
    provider TEXT NOT NULL,
    order_id TEXT,
    accepted INTEGER NOT NULL,
    changed INTEGER NOT NULL,
    reason TEXT,
    received INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS contacts (
    position INTEGER PRIMARY KEY,
    tel TEXT, qq TEXT, mzb_rate TEXT, message TEXT, libao_show TEXT
);
"""


class Refusal(Exception):
    """A request the server answers with a failed status and a message."""

    def __init__(self, message, status="0"):
        super().__init__(message)
        self.message = message
        self.status = status


def _hash_password(password, salt):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, PBKDF2_ITERATIONS)


def _md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def private_key_body(pem_text):
    """The base64 body of a PEM key without armour lines and line breaks."""
    lines = [line.strip() for line in pem_text.splitlines()]
    if not lines or not lines[0].startswith("-----BEGIN RSA PRIVATE KEY"):
        raise ValueError("not a PKCS#1 RSA private key in PEM form")
    return "".join(line for line in lines if line and not line.startswith("-----"))


def _text(value):
    """A request field as text: absent is "", other JSON scalars their JSON text."""
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return json.dumps(value, ensure_ascii=False)


class Fields:
    """The fields of one request, read as texts."""

    def __init__(self, fields):
        self._fields = fields

    def __getitem__(self, key):
        return _text(self._fields.get(key))


class SDKServer:
    """Answers SDK requests by path; safe to call from several threads."""

    def __init__(self, db_path, config, config_dir):
        self._lock = threading.Lock()
        self._db = sqlite3.connect(db_path, check_same_thread=False, isolation_level=None)
        self._db.executescript(SCHEMA)
        self.config = config
        self.port = 8510  # the server's own port, for the addresses it hands out ("{port}")
        key_file = os.path.join(config_dir, config["alipay"]["privateKeyFile"])
        with open(key_file, encoding="ascii") as f:
            self._alipay_key = private_key_body(f.read())
        self._reset_settings()
        with self._lock:
            if self._db.execute("SELECT COUNT(*) FROM contacts").fetchone()[0] == 0:
                self._set_contacts(config.get("contacts", []))
        # path -> (handler, status key, message key of a refusal)
        self.routes = {
            "sdk/login.php": (self._login, "a", "g"),
            "sdk/registernew.php": (self._register, "a", "d"),
            "sdk/logout.php": (self._logout, "a", "b"),
            "sdk/setRole.php": (self._set_role, "code", "msg"),
            "sdk/update.php": (self._version_check, "a", "msg"),
            "sdk/alipay/alipay.php": (self._alipay_order, "a", "b"),
            "sdk/mzbpay/getMZB.php": (self._balance, "a", "c"),
            "sdk/mzbpay/mzbnew.php": (self._currency_pay, "a", "c"),
            "sdk/searchUserBuImeil.php": (self._contacts, "code", "msg"),
            "sdk/payRecords_page.php": (self._records, "code", "msg"),
            "sdk/getGameDetail.php": (self._game_detail, "code", "msg"),
            "sdk/getPayWay.php": (self._pay_ways, "code", "msg"),
            "sdk/wxpay_v2/wxpay.php": (self._wechat_params, "code", "msg"),
            "sdk/qqpay/qqpay.php": (self._qq_wallet_params, "code", "msg"),
        }

    # ---- requests ---------------------------------------------------------

    def is_sdk_path(self, path):
        return path in self.routes

    def refusal(self, path, message, status="0"):
        _, status_key, message_key = self.routes[path]
        return {status_key: status, message_key: message}

    def answer(self, path, fields):
        """The answer object for the decoded fields of a request to `path`."""
        handler, _, _ = self.routes[path]
        if not isinstance(fields, dict):
            return self.refusal(path, "请求数据格式错误")
        try:
            with self._lock:
                return handler(Fields(fields))
        except Refusal as refusal:
            return self.refusal(path, refusal.message, refusal.status)

    # ---- accounts ---------------------------------------------------------

    def _sign(self, name, login_time):
        key = self.config["webSignKey"]
        return _md5("username=%s&appkey=%s&logintime=%d" % (name, key, login_time))

    def _check_password(self, name, password):
        row = self._db.execute(
            "SELECT salt, password_hash FROM accounts WHERE name = ?", (name,)).fetchone()
        # Hash even for an unknown name so both refusals take the same time.
        salt, stored = row if row else (b"\0" * 16, b"")
        matches = hmac.compare_digest(_hash_password(password, salt), stored)
        return row is not None and matches

    def _require_account(self, name):
        if not name or self._db.execute(
                "SELECT 1 FROM accounts WHERE name = ?", (name,)).fetchone() is None:
            raise Refusal("用户不存在")

    def _create_account(self, name, password, balance=0):
        salt = os.urandom(16)
        self._db.execute(
            "INSERT INTO accounts (name, salt, password_hash, balance, created) VALUES (?, ?, ?, ?, ?)",
            (name, salt, _hash_password(password, salt), balance, int(time.time())))

    def _login(self, f):
        name, password = f["a"], f["b"]
        if not name or not password:
            raise Refusal("用户名和密码不能为空")
        if not self._check_password(name, password):
            raise Refusal("用户名或密码错误")
        now = int(time.time())
        # The client keeps "c" as its saved password for the next automatic login.
        return {"a": "1", "b": name, "c": password, "d": self._sign(name, now),
                "e": str(now), "g": "登录成功"}

    def _register(self, f):
        name, password = f["a"], f["b"]
        if not name.strip():
            raise Refusal("用户名不能为空")
        if not password:
            raise Refusal("密码不能为空")
        if len(name) > MAX_NAME_LENGTH or len(password) > MAX_PASSWORD_LENGTH:
            raise Refusal("用户名或密码过长")
        try:
            self._create_account(name, password, int(self.config.get("initialBalance", 0)))
        except sqlite3.IntegrityError:
            raise Refusal("用户名已存在") from None
        now = int(time.time())
        return {"a": "1", "b": name, "c": password, "d": "注册成功",
                "e": self._sign(name, now), "f": str(now)}

    def _logout(self, f):
        if not self._check_password(f["a"], f["b"]):
            raise Refusal("用户名或密码错误")
        return {"a": "1", "b": "退出成功"}

    def _set_role(self, f):
        self._require_account(f["a"])
        if not f["c"]:
            raise Refusal("角色信息不完整")
        self._db.execute(
            "INSERT OR REPLACE INTO roles (user_name, game_id, role_id, role_name, level, zone_id,"
            " zone_name, attach, app_id, reported) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (f["a"], f["b"], f["c"], f["d"], f["e"], f["f"], f["g"], f["h"], f["i"],
             int(time.time())))
        return {"code": "1", "msg": "角色信息已保存"}

    def _version_check(self, f):
        # "-1" is a first start (the client knows no version yet): it takes the
        # current one. Any other version than the current one, "-2" after a
        # forced offer included, is offered the update.
        current = self.settings["gameVersion"]
        known = f["d"]
        if known in (current, "-1"):
            return {"a": "2", "d": current}
        return {"a": "1", "b": "1" if self.settings["forceUpdate"] else "0",
                "c": self.settings["updateURL"], "d": current}

    # ---- payments ---------------------------------------------------------

    @staticmethod
    def _money(text):
        if not _MONEY.fullmatch(text) or float(text) <= 0:
            raise Refusal("金额错误")
        return text

    def _add_order(self, order_id, name, amount, paytype, status, **extra):
        columns = ["order_id", "user_name", "amount", "paytype", "status", "create_time"]
        values = [order_id, name, amount, paytype, status, int(time.time())]
        for column, value in extra.items():
            columns.append(column)
            values.append(value)
        self._db.execute("INSERT INTO orders (%s) VALUES (%s)" % (
            ", ".join(columns), ", ".join("?" * len(values))), values)

    def _alipay_order(self, f):
        self._require_account(f["c"])
        amount = self._money(f["b"])
        if not f["g"]:
            raise Refusal("订单号不能为空")
        try:
            self._add_order(f["g"], f["c"], amount, "zfb", 0, role_id=f["d"], server_id=f["e"],
                            game_id=f["f"], app_id=f["j"], channel=f["k"],
                            product_name=f["l"], product_desc=f["h"], cp_extend=f["n"])
        except sqlite3.IntegrityError:
            raise Refusal("订单号重复") from None
        return {"a": "1", "b": "下单成功", "data": {"b": "下单成功"}}

    def _balance(self, f):
        self._require_account(f["b"])
        balance = self._db.execute(
            "SELECT balance FROM accounts WHERE name = ?", (f["b"],)).fetchone()[0]
        return {"a": "1", "b": str(balance), "c": "查询成功"}

    def _currency_pay(self, f):
        name = f["f"]
        self._require_account(name)
        if not _CURRENCY.fullmatch(f["b"]) or int(f["b"]) <= 0:
            raise Refusal("金额错误")
        amount = int(f["b"])
        self._db.execute("BEGIN")
        try:
            updated = self._db.execute(
                "UPDATE accounts SET balance = balance - ? WHERE name = ? AND balance >= ?",
                (amount, name, amount)).rowcount
            if updated != 1:
                self._db.execute("ROLLBACK")
                message = "平台币余额不足"
                return {"a": "-9", "b": message, "c": message}
            order_id = uuid.uuid4().hex
            self._add_order(order_id, name, str(amount), "ptb", 1, role_id=f["g"],
                            server_id=f["h"], game_id=f["j"], app_id=f["d"], channel=f["e"],
                            product_name=f["k"], product_desc=f["l"], cp_extend=f["m"])
            self._db.execute("COMMIT")
        except BaseException:
            if self._db.in_transaction:
                self._db.execute("ROLLBACK")
            raise
        return {"a": "1", "b": order_id, "c": "支付成功"}

    def _records(self, f):
        self._require_account(f["a"])
        if f["c"] not in ("0", "1") or not _PAGE.fullmatch(f["d"]):
            raise Refusal("参数错误")
        # Page 0 asks for every record of the status; pages from 1 hold
        # RECORDS_PAGE_SIZE records each, newest first.
        page = int(f["d"])
        sql = ("SELECT order_id, amount, paytype, create_time FROM orders"
               " WHERE user_name = ? AND status = ? ORDER BY create_time DESC, rowid DESC")
        args = [f["a"], int(f["c"])]
        if page > 0:
            sql += " LIMIT ? OFFSET ?"
            args += [RECORDS_PAGE_SIZE, (page - 1) * RECORDS_PAGE_SIZE]
        data = [{"a": order_id, "b": amount, "paytype": paytype, "create_time": str(created),
                 "d": time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(created))}
                for order_id, amount, paytype, created in self._db.execute(sql, args)]
        return {"code": "1", "msg": "获取成功", "data": data}

    def _contacts(self, f):
        data = [{"a": tel, "b": qq, "c": rate, "d": message, "e": libao}
                for tel, qq, rate, message, libao in self._db.execute(
                    "SELECT tel, qq, mzb_rate, message, libao_show FROM contacts ORDER BY position")]
        return {"code": "1", "msg": "获取成功", "data": data}

    def _game_detail(self, f):
        detail = self.config.get("gameDetail", {})
        return {"code": "1", "msg": "获取成功", "data": {
            "a": detail.get("iconURL", ""), "b": detail.get("desc", ""),
            "e": detail.get("downloadURL", ""), "f": detail.get("gameName", "")}}

    def _pay_ways(self, f):
        alipay = self.config["alipay"]
        merchant = {"DEFAULT_PARTNER": alipay["partner"], "DEFAULT_SELLER": alipay["seller"],
                    "URL_NOTIFY_URL": self._own_url(alipay["notifyURL"]), "PRIVATE": self._alipay_key}
        # Type 2 is Alipay; its "d" carries the merchant settings as JSON text.
        return {"code": "1", "msg": "获取成功", "data": [
            {"a": "1", "b": "微信支付", "d": ""},
            {"a": "2", "b": "支付宝", "d": json.dumps(merchant, separators=(",", ":"))},
            {"a": "3", "b": "QQ钱包", "d": ""},
        ]}

    def _wallet_order(self, f, paytype):
        self._require_account(f["c"])
        amount = self._money(f["b"])
        order_id = uuid.uuid4().hex
        self._add_order(order_id, f["c"], amount, paytype, 0, role_id=f["d"], server_id=f["e"],
                        game_id=f["f"], app_id=f["j"], channel=f["k"], product_name=f["l"],
                        cp_extend=f["n"])
        return order_id

    def _wechat_params(self, f):
        order_id = self._wallet_order(f, "wx")
        wechat = self.config["wechat"]
        params = {"appid": wechat["appid"], "noncestr": secrets.token_hex(16),
                  "package": wechat.get("package", "Sign=WXPay"),
                  "partnerid": wechat["partnerid"], "prepayid": "wx" + secrets.token_hex(14),
                  "timestamp": int(time.time())}
        # WeChat's app-pay signature: MD5 of the sorted pairs and the API key, upper case.
        text = "&".join("%s=%s" % (k, params[k]) for k in sorted(params))
        params["sign"] = _md5(text + "&key=" + wechat["apiKey"]).upper()
        # The WeChat provider knows the prepaid order (amount in fen) for its app.
        self._add_prepay(params["prepayid"], wechat["appid"], order_id, int(Decimal(f["b"]) * 100),
                         f["l"], self._own_url(wechat["notifyURL"]))
        return {"code": "1", "msg": "获取成功", "data": params}

    def _qq_wallet_params(self, f):
        self._wallet_order(f, "qq")
        qq = self.config["qqWallet"]
        params = {"appId": qq["appId"], "bargainorId": qq["bargainorId"],
                  "nonce": secrets.token_hex(16), "pubAcc": qq.get("pubAcc", ""),
                  "sigType": "HMAC-SHA1", "timeStamp": str(int(time.time())),
                  "tokenId": secrets.token_hex(16)}
        text = "appId=%s&bargainorId=%s&nonce=%s&pubAcc=%s&tokenId=%s" % (
            params["appId"], params["bargainorId"], params["nonce"], params["pubAcc"],
            params["tokenId"])
        digest = hmac.new((qq["signKey"] + "&").encode("utf-8"), text.encode("utf-8"),
                          hashlib.sha1).digest()
        params["sig"] = base64.b64encode(digest).decode("ascii")
        return {"code": "1", "msg": "获取成功", "data": params}

    # ---- payment notices and the WeChat provider's prepaid orders ----------------
    # (the endpoints themselves are in payproviders.py)

    def _own_url(self, url):
        return url.replace("{port}", str(self.port))

    def _add_prepay(self, prepay_id, appid, out_trade_no, total_fee, body, notify_url):
        self._db.execute(
            "INSERT INTO wechat_prepays (prepay_id, appid, out_trade_no, total_fee, body, notify_url,"
            " created) VALUES (?, ?, ?, ?, ?, ?, ?)",
            (prepay_id, appid, out_trade_no, total_fee, body, notify_url, int(time.time())))

    def add_prepay(self, prepay_id, appid, out_trade_no, total_fee, body, notify_url):
        with self._lock:
            self._add_prepay(prepay_id, appid, out_trade_no, total_fee, body, notify_url)

    def prepay(self, appid, prepay_id):
        with self._lock:
            row = self._db.execute(
                "SELECT out_trade_no, total_fee, body, notify_url FROM wechat_prepays"
                " WHERE appid = ? AND prepay_id = ?", (appid, prepay_id)).fetchone()
        if row is None:
            return None
        return dict(zip(("out_trade_no", "total_fee", "body", "notify_url"), row))

    def mark_paid(self, order_id, paytype, amount_matches):
        """(accepted, reason): an unpaid order of `paytype` whose amount matches becomes paid
        ("paid"); an order paid already is accepted again and left as it is ("paid already")."""
        with self._lock:
            row = self._db.execute("SELECT amount, status FROM orders WHERE order_id = ? AND paytype = ?",
                                   (order_id, paytype)).fetchone()
            if row is None:
                return False, "unknown order"
            amount, status = row
            if not amount_matches(amount):
                return False, "amount differs"
            if status == 1:
                return True, "paid already"
            self._db.execute("UPDATE orders SET status = 1 WHERE order_id = ? AND status = 0", (order_id,))
            return True, "paid"

    def record_notice(self, provider, order_id, accepted, changed, reason):
        with self._lock:
            self._db.execute(
                "INSERT INTO payment_notices (provider, order_id, accepted, changed, reason, received)"
                " VALUES (?, ?, ?, ?, ?, ?)",
                (provider, order_id or "", int(accepted), int(changed), reason, int(time.time())))

    # ---- state for tests ----------------------------------------------------

    def _reset_settings(self):
        self.settings = {"gameVersion": str(self.config["gameVersion"]),
                         "updateURL": self.config["updateURL"],
                         "forceUpdate": bool(self.config.get("forceUpdate", False))}

    def _set_contacts(self, contacts):
        self._db.execute("DELETE FROM contacts")
        for position, c in enumerate(contacts):
            self._db.execute(
                "INSERT INTO contacts (position, tel, qq, mzb_rate, message, libao_show)"
                " VALUES (?, ?, ?, ?, ?, ?)",
                (position, _text(c.get("tel")), _text(c.get("qq")), _text(c.get("mzbRate")),
                 _text(c.get("message")), _text(c.get("libaoShow"))))

    def clear_data(self):
        """Back to the state of a fresh start with the configuration."""
        with self._lock:
            for table in ("accounts", "roles", "orders", "wechat_prepays", "payment_notices"):
                self._db.execute("DELETE FROM %s" % table)
            self._set_contacts(self.config.get("contacts", []))
            self._reset_settings()

    def apply_state(self, state):
        """Set data for tests; raises ValueError with a reason on malformed input."""
        if not isinstance(state, dict):
            raise ValueError("state must be a JSON object")
        known = {"accounts", "balances", "version", "charges", "contacts"}
        unknown = set(state) - known
        if unknown:
            raise ValueError("unknown state entries: %s" % ", ".join(sorted(unknown)))
        with self._lock:
            self._db.execute("BEGIN")
            try:
                self._apply_state(state)
                self._db.execute("COMMIT")
            except BaseException:
                self._db.execute("ROLLBACK")
                raise

    def _apply_state(self, state):
        for account in _list_of_objects(state, "accounts"):
            name, password = account.get("name"), account.get("password")
            if not isinstance(name, str) or not name or not isinstance(password, str):
                raise ValueError("an account needs a name and a password text")
            self._db.execute("DELETE FROM accounts WHERE name = ?", (name,))
            self._create_account(name, password, _integer(account.get("balance", 0), "balance"))
        balances = state.get("balances", {})
        if not isinstance(balances, dict):
            raise ValueError("balances must map user names to amounts")
        for name, amount in balances.items():
            if self._db.execute("UPDATE accounts SET balance = ? WHERE name = ?",
                                (_integer(amount, "balance"), name)).rowcount != 1:
                raise ValueError("no account named %r" % name)
        version = state.get("version", {})
        if not isinstance(version, dict):
            raise ValueError("version must be an object")
        for key, kind in (("gameVersion", str), ("updateURL", str), ("forceUpdate", bool)):
            if key in version:
                if not isinstance(version[key], kind):
                    raise ValueError("version.%s has the wrong type" % key)
                self.settings[key] = version[key]
        for charge in _list_of_objects(state, "charges"):
            try:
                self._add_order(
                    _text(charge["orderID"]), _text(charge["name"]), _text(charge["amount"]),
                    _text(charge.get("paytype", "zfb")), _integer(charge.get("status", 1), "status"))
            except KeyError as missing:
                raise ValueError("a charge needs %s" % missing) from None
            except sqlite3.IntegrityError:
                raise ValueError("order %r exists already" % charge["orderID"]) from None
            if "create_time" in charge:
                self._db.execute("UPDATE orders SET create_time = ? WHERE order_id = ?",
                                 (_integer(charge["create_time"], "create_time"),
                                  _text(charge["orderID"])))
        if "contacts" in state:
            self._set_contacts(_list_of_objects(state, "contacts"))

    def snapshot(self):
        """What tests may read back: never passwords or their hashes."""
        with self._lock:
            accounts = [{"name": n, "balance": b} for n, b in self._db.execute(
                "SELECT name, balance FROM accounts ORDER BY name")]
            roles = [dict(zip(("name", "gameID", "roleId", "roleName", "Level", "zoneId",
                               "zoneName", "attach", "appID"), row))
                     for row in self._db.execute(
                         "SELECT user_name, game_id, role_id, role_name, level, zone_id,"
                         " zone_name, attach, app_id FROM roles ORDER BY rowid")]
            orders = [dict(zip(("orderID", "name", "amount", "paytype", "status", "create_time",
                                "roleID", "serverID", "gameID", "appID", "channel",
                                "productName", "productDesc", "cpExtend"), row))
                      for row in self._db.execute(
                          "SELECT order_id, user_name, amount, paytype, status, create_time,"
                          " role_id, server_id, game_id, app_id, channel, product_name,"
                          " product_desc, cp_extend FROM orders ORDER BY rowid")]
            notices = [dict(zip(("provider", "orderID", "accepted", "changed", "reason"), row))
                       for row in self._db.execute(
                           "SELECT provider, order_id, accepted, changed, reason FROM payment_notices"
                           " ORDER BY rowid")]
            return {"accounts": accounts, "roles": roles, "orders": orders,
                    "version": dict(self.settings), "notices": notices}


def _list_of_objects(state, key):
    items = state.get(key, [])
    if not isinstance(items, list) or not all(isinstance(i, dict) for i in items):
        raise ValueError("%s must be a list of objects" % key)
    return items


def _integer(value, what):
    if isinstance(value, bool) or not isinstance(value, int) or not -MAX_INTEGER <= value <= MAX_INTEGER:
        raise ValueError("%s must be an integer of at most 64 bits" % what)
    return value
