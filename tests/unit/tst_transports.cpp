// The alarm transports without a receiver: the message's JSON both ways, the settings groups each
// transport refuses, the mail and the webhook bodies built from a message.
#include "transports/MailText.h"
#include "transports/NotifyMessage.h"
#include "transports/Transport.h"
#include "transports/WebhookTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QTest>

#include "support/TempDir.h"

using namespace nms;

namespace {

const QDateTime kDown(QDate(2026, 12, 8), QTime(3, 4, 5, 678), Qt::UTC);

NotifyElement Rx()
{
    return {"SITE RX", "00:11:22:33:44:55", "10.0.0.6", "decoder"};
}

NotifyMessage Down()
{
    NotifyMessage m;
    m.id = "0f3c-1";
    m.notifier = "oncall";
    m.status = "firing";
    m.event = "element-down";
    m.time = kDown;
    m.elements = {Rx()};
    m.title = "DOWN: SITE RX 10.0.0.6";
    m.text = "SITE RX (10.0.0.6, 00:11:22:33:44:55) is down.";
    return m;
}

QJsonObject Parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestTransports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messageRoundTrip_data();
    void messageRoundTrip();
    void messageSchema();
    void messageRefused_data();
    void messageRefused();
    void groups_data();
    void groups();
    void passwordFile();
    void mail_data();
    void mail();
    void encodedHeader_data();
    void encodedHeader();
    void quotedPrintable_data();
    void quotedPrintable();
    void ntfy_data();
    void ntfy();
};

void TestTransports::messageRoundTrip_data()
{
    QTest::addColumn<NotifyMessage>("message");
    QTest::newRow("one element, no since, no duration") << Down();
    NotifyMessage resolved = Down();
    resolved.status = "resolved";
    resolved.event = "element-up";
    resolved.since = kDown.addSecs(-3600);
    resolved.durationS = 0; // a recovery at once: 0 is a duration, not "none"
    resolved.text = QString::fromUtf8("Zürich \"RX\"\nback\tafter 0 s");
    QTest::newRow("resolved, zero duration, escapes and UTF-8") << resolved;
    NotifyMessage many = Down();
    many.reminder = true;
    many.durationS = 3600;
    many.elements = {Rx(), {"", "", "10.0.0.7", "unknown"}, Rx()}; // the same twice stays twice
    many.title = "3 elements down";
    QTest::newRow("reminder of three, one without name or MAC") << many;
    NotifyMessage test;
    test.id = "t";
    test.status = "test";
    test.event = "test";
    test.time = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::OffsetFromUTC, -3600);
    QTest::newRow("a test without elements, a time in another zone") << test;
}

void TestTransports::messageRoundTrip()
{
    QFETCH(NotifyMessage, message);
    const QByteArray json = QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact);
    const std::optional<NotifyMessage> back = NotifyMessage::FromJson(Parse(json));
    QVERIFY(back);
    QCOMPARE(back->elements, message.elements);
    QCOMPARE(back->time, message.time);
    QVERIFY(*back == message);
    QCOMPARE(QJsonDocument(back->toJson()).toJson(QJsonDocument::Compact), json);
}

void TestTransports::messageSchema()
{
    NotifyMessage m = Down();
    QCOMPARE(QJsonDocument(m.toJson()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"duration_s":null,"element":{"ip":"10.0.0.6","mac":"00:11:22:33:44:55","name":"SITE RX",)"
                        R"("role":"decoder"},"event":"element-down","id":"0f3c-1","notifier":"oncall",)"
                        R"("reminder":false,"since":null,"status":"firing","text":"SITE RX (10.0.0.6, )"
                        R"(00:11:22:33:44:55) is down.","time":"2026-12-08T03:04:05.678Z",)"
                        R"("title":"DOWN: SITE RX 10.0.0.6"})"));
    m.elements.append({"TX", "00:00:00:00:00:01", "10.0.0.5", "encoder"});
    const QJsonObject two = m.toJson();
    QCOMPARE(two.value("count").toInt(), 2);
    QCOMPARE(two.value("elements").toArray().at(1).toObject().value("name").toString(), "TX");
    QCOMPARE(two.value("element").toObject().value("name").toString(), "SITE RX");
}

void TestTransports::messageRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    const QByteArray base = QJsonDocument(Down().toJson()).toJson(QJsonDocument::Compact);
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = Parse(base);
        if (value.isUndefined())
            o.remove(key);
        else
            o.insert(key, value);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    QTest::newRow("not an object") << QByteArray("[1]");
    QTest::newRow("no id") << with("id", QJsonValue::Undefined);
    QTest::newRow("status unknown") << with("status", "ok");
    QTest::newRow("no event") << with("event", "");
    QTest::newRow("no time") << with("time", QJsonValue::Undefined);
    QTest::newRow("time malformed") << with("time", "2026-13-08T00:00:00Z");
    QTest::newRow("since malformed") << with("since", "yesterday");
    QTest::newRow("negative duration") << with("duration_s", -1);
    QTest::newRow("reminder as text") << with("reminder", "true");
    QTest::newRow("element name a number") << with("element", QJsonObject {{"name", 1}});
    QTest::newRow("elements not a list") << with("elements", QJsonObject());
}

void TestTransports::messageRefused()
{
    QFETCH(QByteArray, json);
    QVERIFY(!NotifyMessage::FromJson(Parse(json)));
}

void TestTransports::groups_data()
{
    // A group as QSettings gives it, and the reason it is refused (empty: it is taken).
    QTest::addColumn<QVariantMap>("group");
    QTest::addColumn<QString>("refused");
    const QVariantMap mail {{"type", "email"},
                            {"url", "smtp://mail.example:587"},
                            {"from", "nms@example.org"},
                            {"to", QStringList {"a@example.org", "B <b@example.org>"}}};
    auto email = [&](const QVariantMap& changes, const QStringList& removed = {}) {
        QVariantMap g = mail;
        g.insert(changes);
        for (const QString& key : removed)
            g.remove(key);
        return g;
    };
    QTest::newRow("email: two recipients") << mail << "";
    QTest::newRow("email: smtps, login") << email(
        {{"url", "smtps://mail.example"}, {"user", "u"}, {"password", "s3cret"}})
                                         << "";
    QTest::newRow("no type") << email({}, {"type"}) << "[notify.n] type: missing";
    QTest::newRow("unknown type") << email({{"type", "pager"}})
                                  << "[notify.n] type: 'pager' is not one of email, webhook, exec, snmp-trap";
    QTest::newRow("email: no to") << email({}, {"to"}) << "[notify.n] to: missing";
    QTest::newRow("email: to of blanks and commas")
        << email({{"to", QStringList {" ", ""}}}) << "[notify.n] to: missing";
    QTest::newRow("email: a header smuggled into to")
        << email({{"to", "a@example.org\r\nBcc: c@example.org"}}) << "[notify.n] to: 'a@example.org";
    QTest::newRow("email: from not an address")
        << email({{"from", "Orbilane NMS"}}) << "[notify.n] from: 'Orbilane NMS'";
    QTest::newRow("email: http url") << email({{"url", "http://mail.example"}}) << "[notify.n] url: not an smtp://";
    QTest::newRow("email: login in the url") << email({{"url", "smtp://u:s3cret@mail.example"}}) << "[notify.n] url:";
    QTest::newRow("email: smtps without tls")
        << email({{"url", "smtps://mail.example"}, {"tls", "none"}}) << "[notify.n] tls: none contradicts smtps://";
    QTest::newRow("email: a password in clear") << email({{"tls", "none"}, {"user", "u"}, {"password", "s3cret"}})
                                                << "[notify.n] tls: none would send the password in clear";
    QTest::newRow("email: tls unknown") << email({{"tls", "maybe"}}) << "[notify.n] tls: 'maybe' is not one of";
    QTest::newRow("email: a password, no user") << email({{"password", "s3cret"}}) << "[notify.n] user: missing";
    QTest::newRow("email: both passwords") << email({{"user", "u"}, {"password", "s3cret"}, {"password_file", "/x"}})
                                           << "[notify.n] password_file: give password or password_file";
    QTest::newRow("email: password file unreadable") << email({{"user", "u"}, {"password_file", "/nonexistent/pw"}})
                                                     << "[notify.n] password_file: /nonexistent/pw cannot be read";
    QTest::newRow("email: timeout 0") << email({{"timeout_s", "0"}}) << "[notify.n] timeout_s: '0' is not";

    const QVariantMap hook {{"type", "webhook"}, {"url", "https://hooks.example/x?token=1"}};
    auto webhook = [&](const QVariantMap& changes) {
        QVariantMap g = hook;
        g.insert(changes);
        return g;
    };
    QTest::newRow("webhook: https, two headers, ntfy")
        << webhook({{"header", QStringList {"Authorization: Bearer s3cret", "X-A:b"}}, {"format", "NTFY"}}) << "";
    QTest::newRow("webhook: http on a port, text")
        << webhook({{"url", "http://127.0.0.1:8080/"}, {"format", "text"}}) << "";
    QTest::newRow("webhook: ftp") << webhook({{"url", "ftp://hooks.example/"}})
                                  << "[notify.n] url: not an http:// or https:// address";
    QTest::newRow("webhook: not a url") << webhook({{"url", "hooks example"}}) << "[notify.n] url:";
    QTest::newRow("webhook: a blank in the host") << webhook({{"url", "http://hooks .example/"}}) << "[notify.n] url:";
    QTest::newRow("webhook: a url cut at a comma")
        << webhook({{"url", QStringList {"https://a.example/?x=1", "2"}}}) << "[notify.n] url: one value expected";
    // The value of a bad header line is never repeated: it is likely a secret.
    QTest::newRow("webhook: a header without colon")
        << webhook({{"header", "Authorization Bearer s3cret"}}) << "[notify.n] header: a line is not \"Name: value\"";
    QTest::newRow("webhook: format xml") << webhook({{"format", "xml"}}) << "[notify.n] format: 'xml' is not one of";

    QTest::newRow("exec: a program in PATH, arguments")
        << QVariantMap {{"type", "exec"}, {"command", "sh -c \"exit 0\""}} << "";
    QTest::newRow("exec: no command") << QVariantMap {{"type", "exec"}} << "[notify.n] command: missing";
    QTest::newRow("exec: no such program") << QVariantMap {{"type", "exec"}, {"command", "/nonexistent/relay on"}}
                                           << "[notify.n] command: '/nonexistent/relay' is not an executable file";
    QTest::newRow("exec: a folder") << QVariantMap {{"type", "exec"}, {"command", "/tmp"}}
                                    << "[notify.n] command: '/tmp' is not an executable file";

    auto trap = [](const QString& host, const QVariantMap& more = {}) {
        QVariantMap g {{"type", "snmp-trap"}, {"host", host}};
        g.insert(more);
        return g;
    };
    QTest::newRow("snmp: a name, the default port") << trap("nms.example") << "";
    QTest::newRow("snmp: an address and port, inform") << trap("10.0.0.9:1162", {{"inform", "true"}}) << "";
    QTest::newRow("snmp: IPv6 bracketed with a port") << trap("[::1]:162", {{"enterprise", "1.3.6.1.4.1.99999"}}) << "";
    QTest::newRow("snmp: no host") << trap("") << "[notify.n] host: missing";
    QTest::newRow("snmp: port 0") << trap("nms.example:0") << "[notify.n] host: 'nms.example:0' is not host[:port]";
    QTest::newRow("snmp: IPv6 without brackets") << trap("::1") << "[notify.n] host:";
    QTest::newRow("snmp: an option for a host") << trap("-v3") << "[notify.n] host:";
    QTest::newRow("snmp: enterprise with a letter")
        << trap("h", {{"enterprise", "1.3.6.1.4.1.x"}}) << "[notify.n] enterprise: '1.3.6.1.4.1.x' is not an OID";
    QTest::newRow("snmp: inform perhaps") << trap("h", {{"inform", "perhaps"}}) << "[notify.n] inform: 'perhaps'";
}

void TestTransports::groups()
{
    QFETCH(QVariantMap, group);
    QFETCH(QString, refused);
    QString error = "left over";
    const std::unique_ptr<Transport> transport = MakeTransport("n", group, &error);
    QVERIFY2(refused.isEmpty() == bool(transport), qPrintable(error));
    if (transport) {
        QCOMPARE(error, QString());
        QCOMPARE(transport->type(), group.value("type").toString());
    } else {
        QVERIFY2(error.startsWith(refused), qPrintable(error));
    }
    QVERIFY2(!error.contains("s3cret"), qPrintable(error));
}

void TestTransports::passwordFile()
{
    // Read once, at creation: its first line without the line end, whatever comes later.
    test::TempDir dir;
    QFile file(dir.file("pw"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("s3cret\r\nsecond line\n");
    file.close();
    QString error;
    const QVariantMap group {
        {"type", "email"}, {"url", "smtps://mail.example"},   {"from", "a@example.org"}, {"to", "b@example.org"},
        {"user", "u"},     {"password_file", file.fileName()}};
    QVERIFY2(MakeTransport("n", group, &error), qPrintable(error));
    QVERIFY(file.remove());
    QVERIFY2(MakeTransport("n", group, &error) == nullptr, "the file is read at creation, and is gone now");
}

void TestTransports::mail_data()
{
    QTest::addColumn<NotifyMessage>("message");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ASCII: 7bit, LF made CRLF")
        << Down()
        << QByteArray("Date: Tue, 08 Dec 2026 03:04:05 +0000\r\n"
                      "From: Orbilane <nms@studio.example>\r\n"
                      "To: oncall@studio.example,\r\n =?UTF-8?B?T3BzIERlc2sgw5Y=?= <desk@studio.example>\r\n"
                      "Subject: [Orbilane] DOWN: SITE RX 10.0.0.6\r\n"
                      "Message-ID: <0f3c-1@studio.example>\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=UTF-8\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n"
                      "Auto-Submitted: auto-generated\r\n"
                      "X-Orbilane-Event: element-down\r\n"
                      "X-Orbilane-Status: firing\r\n"
                      "\r\n"
                      "SITE RX (10.0.0.6, 00:11:22:33:44:55) is down.\r\n");
    NotifyMessage odd = Down();
    odd.id = "<a b>@c";
    odd.title = "DOWN\r\nBcc: x@example.org";
    odd.text = QString::fromUtf8("Zürich\nline two");
    odd.time = QDateTime(QDate(2026, 1, 2), QTime(1, 2, 3), Qt::OffsetFromUTC, 3600);
    QTest::newRow("UTF-8: quoted-printable; a line break in the title stays in the Subject; the id made an atom")
        << odd
        << QByteArray("Date: Fri, 02 Jan 2026 00:02:03 +0000\r\n"
                      "From: Orbilane <nms@studio.example>\r\n"
                      "To: oncall@studio.example,\r\n =?UTF-8?B?T3BzIERlc2sgw5Y=?= <desk@studio.example>\r\n"
                      "Subject: =?UTF-8?B?W09yYmlsYW5lXSBET1dOICBCY2M6IHhAZXhhbXBsZS5vcmc=?=\r\n"
                      "Message-ID: <-a-b--c@studio.example>\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=UTF-8\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n"
                      "Auto-Submitted: auto-generated\r\n"
                      "X-Orbilane-Event: element-down\r\n"
                      "X-Orbilane-Status: firing\r\n"
                      "\r\n"
                      "Z=C3=BCrich\r\nline two\r\n");
}

void TestTransports::mail()
{
    QFETCH(NotifyMessage, message);
    QFETCH(QByteArray, expected);
    const QByteArray mail = MailText(message, "Orbilane <nms@studio.example>",
                                     {"oncall@studio.example", QString::fromUtf8("Ops Desk Ö <desk@studio.example>")});
    QCOMPARE(mail.split('\n'), expected.split('\n'));
}

void TestTransports::encodedHeader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::newRow("ASCII as it is") << "[Orbilane] 37 elements down" << 0;
    QTest::newRow("one word") << QString::fromUtf8("Zürich") << 1;
    // 45 bytes a word: 22 two-byte characters fill 44, the 23rd would split, so it starts the next.
    QTest::newRow("two-byte characters at the border") << QString(23, QChar(0xe9)) << 2;
    QTest::newRow("four-byte characters never split") << QString::fromUtf8("🔴").repeated(12) << 2;
}

void TestTransports::encodedHeader()
{
    QFETCH(QString, text);
    QFETCH(int, words);
    const QByteArray header = EncodedHeaderText(text);
    if (words == 0) {
        QCOMPARE(header, text.toLatin1());
        return;
    }
    const QList<QByteArray> lines = header.split('\n');
    QCOMPARE(lines.size(), words);
    QString decoded;
    for (QByteArray word : lines) {
        word = word.trimmed();
        QVERIFY2(word.size() <= 75, word.constData());
        QVERIFY(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12));
        QVERIFY(QString::fromUtf8(bytes).toUtf8() == bytes); // whole characters in every word
        decoded += QString::fromUtf8(bytes);
    }
    QCOMPARE(decoded, text);
}

void TestTransports::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("equals sign, trailing blank, tab inside")
        << QByteArray("a=b \nc\td\t") << QByteArray("a=3Db=20\r\nc\td=09");
    QTest::newRow("76 characters fit one line") << QByteArray(76, 'x') << QByteArray(76, 'x');
    QTest::newRow("77 break softly at 75") << QByteArray(77, 'x') << QByteArray(75, 'x') + "=\r\nxx";
    QTest::newRow("an escape is never cut") << QByteArray(74, 'x') + "\xc3\xa9" << QByteArray(74, 'x') + "=\r\n=C3=A9";
    QTest::newRow("CRLF in, CRLF out; empty lines kept") << QByteArray("a\r\n\r\nb") << QByteArray("a\r\n\r\nb");
}

void TestTransports::quotedPrintable()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const QByteArray encoded = QuotedPrintable(text);
    QCOMPARE(encoded, expected);
    for (const QByteArray& line : encoded.split('\n'))
        QVERIFY(line.trimmed().size() <= 76);
}

void TestTransports::ntfy_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("reminder");
    QTest::addColumn<QByteArray>("priority");
    QTest::addColumn<QByteArray>("tags");
    QTest::newRow("down") << "firing"
                          << "element-down" << false << QByteArray("urgent")
                          << QByteArray("rotating_light,element-down");
    QTest::newRow("silence, a reminder") << "firing"
                                         << "silence" << true << QByteArray("high")
                                         << QByteArray("rotating_light,silence");
    QTest::newRow("a refused configuration")
        << "firing"
        << "config-refused" << false << QByteArray("high") << QByteArray("rotating_light,config-refused");
    QTest::newRow("up") << "resolved"
                        << "element-up" << false << QByteArray("default") << QByteArray("white_check_mark,element-up");
    QTest::newRow("test") << "test"
                          << "test" << false << QByteArray("default") << QByteArray("test_tube,test");
}

void TestTransports::ntfy()
{
    QFETCH(QString, status);
    QFETCH(QString, event);
    QFETCH(bool, reminder);
    QFETCH(QByteArray, priority);
    QFETCH(QByteArray, tags);
    NotifyMessage m = Down();
    m.status = status;
    m.event = event;
    m.reminder = reminder;
    const WebhookPayload p = WebhookTransport::Payload("ntfy", m);
    QCOMPARE(p.headers,
             (QList<std::pair<QByteArray, QByteArray>> {
                 {"Title", "DOWN: SITE RX 10.0.0.6"}, {"Priority", priority}, {"Tags", tags}}));
    QCOMPARE(p.body, m.text.toUtf8());
}

QTEST_GUILESS_MAIN(TestTransports)
#include "tst_transports.moc"
