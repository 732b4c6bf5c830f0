// Trust stores built once: parsing the system's bundle of authorities for every connection
// cost more than the rest of a loopback transfer. A store is only ever shared by connections
// that trust exactly the same authorities, so an extra authority never reaches a connection
// that did not name it.
#include "platform/net/TrustStores.h"

#include <curl/curl.h>
#include <openssl/pem.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace pf {
namespace {

struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
};
using InfoStack = std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree>;

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;

// The certificates and revocation lists of a PEM text; null when it holds none.
InfoStack parse(BIO* input) {
    InfoStack infos(input ? PEM_X509_INFO_read_bio(input, nullptr, nullptr, nullptr) : nullptr);
    bool any = false;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos.get()); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        any = any || info->x509 || info->crl;
    }
    return any ? std::move(infos) : nullptr;
}

bool add(X509_STORE* store, STACK_OF(X509_INFO) * infos) {
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        if ((info->x509 && X509_STORE_add_cert(store, info->x509) != 1) ||
            (info->crl && X509_STORE_add_crl(store, info->crl) != 1)) {
            return false;
        }
    }
    return true;
}

// The files libcurl itself would have trusted.
struct SystemAuthorities {
    SystemAuthorities() {
        CURL* easy = curl_easy_init();
        char* file = nullptr;
        char* folder = nullptr;
        if (easy) {
            curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
            curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
            if (folder) {
                this->folder = folder;
            }
            if (file) {
                std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_file(file, "r"), BIO_free);
                certificates = parse(input.get());
            }
            curl_easy_cleanup(easy);
        }
        readable = !file || certificates;
    }
    InfoStack certificates;
    std::string folder;
    bool readable = false;
};

struct Key {
    std::string extraPEM;
    unsigned long flags;
    int depth;
    auto operator<=>(const Key&) const = default;
};

class Cache {
  public:
    X509_STORE* store(const std::string& extraPEM, const X509_VERIFY_PARAM* param) {
        std::lock_guard lock(mutex_);
        if (!system_) {
            system_ = std::make_unique<SystemAuthorities>();
        }
        Key key{extraPEM, X509_VERIFY_PARAM_get_flags(param), X509_VERIFY_PARAM_get_depth(param)};
        auto found = stores_.find(key);
        if (found != stores_.end()) {
            return found->second.get();
        }
        Store made = build(extraPEM, param);
        X509_STORE* store = made.get();
        if (made) {
            stores_.emplace(std::move(key), std::move(made));
        }
        return store;
    }

  private:
    Store build(const std::string& extraPEM, const X509_VERIFY_PARAM* param) const {
        if (!system_->readable) {
            return nullptr;
        }
        Store store(X509_STORE_new());
        if (!store || X509_STORE_set1_param(store.get(), param) != 1) {
            return nullptr;
        }
        if (system_->certificates && !add(store.get(), system_->certificates.get())) {
            return nullptr;
        }
        if (!system_->folder.empty()) {
            // Looked up by subject hash when a chain needs it, as libcurl would.
            X509_STORE_load_path(store.get(), system_->folder.c_str());
        }
        if (!extraPEM.empty()) {
            std::unique_ptr<BIO, decltype(&BIO_free)> input(
                BIO_new_mem_buf(extraPEM.data(), static_cast<int>(extraPEM.size())), BIO_free);
            InfoStack extra = parse(input.get());
            if (!extra || !add(store.get(), extra.get())) {
                return nullptr;
            }
        }
        return store;
    }

    std::mutex mutex_;
    std::unique_ptr<SystemAuthorities> system_;
    std::map<Key, Store> stores_;
};

}  // namespace

X509_STORE* TrustStores::store(const std::string& extraPEM, const X509_VERIFY_PARAM* param) {
    // Never destroyed: the transfer thread may still open connections while statics go.
    static Cache* cache = new Cache;
    return cache->store(extraPEM, param);
}

}  // namespace pf
