#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "protocol/exchange_code.h"

namespace tavrel {

namespace {

TEST(ExchangeCode, TellsEachCodeInItsOwnWords) {
  struct Case {
    int code;
    bool garbled;
    const char* described;
  };
  const Case cases[] = {
      {ERR_TIMEOUT, false, "no reply in time (code -101)"},
      {ERR_TIMEOUT, true, "a reply came but never formed a valid frame (a wrong check byte?) (code -101)"},
      {ERR_NO_INTERFACE, false, "no port is open (code -105)"},
      {5, false, "the reader refused the command (status 5)"},
      {255, false, "the reader refused the command (status 255)"},
      {-7, false, "the exchange failed (code -7)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeExchangeCode(c.code, c.garbled), c.described) << c.code;
  EXPECT_EQ(ExchangeCodeWords(ERR_TIMEOUT), "no reply in time");
  EXPECT_EQ(ExchangeCodeWords(5), "the reader refused the command (status 5)");

  // Every code the exchange and its callers give has words of its own: a
  // garbled reply never reads as no reply at all.
  std::set<std::string> words;
  const std::initializer_list<int> codes{ERR_ABORTED,      ERR_PORT_NOT_OPEN, ERR_TIMEOUT, ERR_SEND_FAILED,
                                         ERR_REPLY_LENGTH, ERR_NO_INTERFACE,  -7};
  for (int code : codes) {
    EXPECT_TRUE(words.insert(ExchangeCodeWords(code)).second) << code;
  }
  EXPECT_TRUE(words.insert(ExchangeCodeWords(ERR_TIMEOUT, true)).second);
}

}  // namespace

}  // namespace tavrel
