// NKHTTPClient: batches of operations and the per-method helpers.
#include "capture/http/NKHTTPClient.h"

#include "platform/dispatch/DispatchQueue.h"

// Runs a group of operations with shared progress and one completion, and offers a short call per
// HTTP method for single requests. A batch is itself an operation that depends on each member, so
// the queue starts it only when they have finished. Progress hooks into each member's completion
// block, and both callbacks are posted to the main queue. The single calls all go through
// runRequest, which builds, wraps and enqueues in one step.
void NKHTTPClient::enqueueBatchOfHTTPRequestOperationsWithRequests(
    const std::vector<pf::URLRequest>& requests, BatchProgressBlock progress,
    BatchCompletionBlock completion) {
    std::vector<OperationPtr> operations;
    for (const pf::URLRequest& request : requests) {
        // No handlers are given, so the results are read from the operations passed to the
        // completion.
        operations.push_back(HTTPRequestOperationWithRequest(request));
    }
    enqueueBatchOfHTTPRequestOperations(operations, std::move(progress), std::move(completion));
}

void NKHTTPClient::enqueueBatchOfHTTPRequestOperations(const std::vector<OperationPtr>& operations,
                                                       BatchProgressBlock progress,
                                                       BatchCompletionBlock completion) {
    // The block keeps its own copy of the list, so the operations are still there for the
    // completion. An empty list leaves the batch without dependencies, and the completion still
    // runs.
    auto batch = std::make_shared<pf::BlockOperation>([operations, completion] {
        if (completion) {
            pf::DispatchQueue::main()->async([operations, completion] { completion(operations); });
        }
    });
    for (const OperationPtr& operation : operations) {
        // Read before it is replaced below; otherwise the handlers set when the operation was made
        // would be lost.
        std::function<void()> previous = operation->completionBlock();
        // The batch is held until the block has run; the block is dropped after that.
        operation->setCompletionBlock([batch, progress, previous] {
            if (progress) {
                pf::DispatchQueue::main()->async([batch, progress] {
                    // Counted when the block runs, as the dependencies stand then.
                    auto dependencies = batch->dependencies();
                    // With three members of which one has finished, this reports 1 of 3. If two
                    // finish before the main queue gets to the first block, both blocks report 2,
                    // so a count can repeat or skip.
                    size_t finished = 0;
                    for (const auto& dependency : dependencies) {
                        finished += dependency->isFinished() ? 1 : 0;
                    }
                    progress(finished, dependencies.size());
                });
            }
            if (previous) {
                previous();
            }
        });
        // The dependency is added before the member is queued, so even a member that finishes at
        // once is counted.
        batch->addDependency(operation);
        enqueueHTTPRequestOperation(operation);
    }
    // Queued last, once all dependencies are in place; sooner, the batch could start before its
    // members were done.
    operationQueue_->addOperation(batch);
}

// Returns without waiting for the answer, and hands out no operation. To cancel such a request,
// use cancelAllHTTPOperationsWithMethod or the queue.
void NKHTTPClient::runRequest(const std::string& method, const std::string& path,
                              const pf::Value& parameters,
                              NKHTTPRequestOperation::SuccessBlock success,
                              NKHTTPRequestOperation::FailureBlock failure) {
    pf::URLRequest request = requestWithMethod(method, path, parameters);
    enqueueHTTPRequestOperation(HTTPRequestOperationWithRequest(
        std::move(request), std::move(success), std::move(failure)));
}

void NKHTTPClient::getPath(const std::string& path, const pf::Value& parameters,
                           NKHTTPRequestOperation::SuccessBlock success,
                           NKHTTPRequestOperation::FailureBlock failure) {
    // GET parameters travel in the URL's query, and the same holds for DELETE below.
    runRequest("GET", path, parameters, std::move(success), std::move(failure));
}

void NKHTTPClient::postPath(const std::string& path, const pf::Value& parameters,
                            NKHTTPRequestOperation::SuccessBlock success,
                            NKHTTPRequestOperation::FailureBlock failure) {
    // POST, PUT and PATCH send their parameters in the body, encoded as the client's
    // parameterEncoding says.
    runRequest("POST", path, parameters, std::move(success), std::move(failure));
}

void NKHTTPClient::putPath(const std::string& path, const pf::Value& parameters,
                           NKHTTPRequestOperation::SuccessBlock success,
                           NKHTTPRequestOperation::FailureBlock failure) {
    runRequest("PUT", path, parameters, std::move(success), std::move(failure));
}

void NKHTTPClient::deletePath(const std::string& path, const pf::Value& parameters,
                              NKHTTPRequestOperation::SuccessBlock success,
                              NKHTTPRequestOperation::FailureBlock failure) {
    runRequest("DELETE", path, parameters, std::move(success), std::move(failure));
}

void NKHTTPClient::patchPath(const std::string& path, const pf::Value& parameters,
                             NKHTTPRequestOperation::SuccessBlock success,
                             NKHTTPRequestOperation::FailureBlock failure) {
    runRequest("PATCH", path, parameters, std::move(success), std::move(failure));
}
