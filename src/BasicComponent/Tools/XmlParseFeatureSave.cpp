// Feature file save: the whole node map through the feature bag, or a node list walked here
// (invalidating nodes first, selectors once per combination). The text is composed in memory
// and replaces the file only when the whole save succeeded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "BasicComponent/Tools/XmlParse.h"
#include "BasicComponent/Tools/XmlParseFeatureFile.h"
#include "BasicComponent/Tools/XmlParseLog.h"
#include "Modules/Base/TextField.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// Commands stand for actions, not stored values, so StoreNodesToBag leaves them out both as
// selectors and as plain features.
bool IsCommand(GenApi::INode* p) {
    return p->GetPrincipalInterfaceType() == GenApi::intfICommand;
}

// A feature whose value can be saved and written back.
bool SavableValue(GenApi::INode* p) {
    // Access is tested at the moment of the call, and it can change as selectors move, which is
    // why StoreNodesToBag asks again for each combination. A true result also guarantees that a
    // later dynamic_cast to IValue is not null.
    return p->IsFeature() && p->GetAccessMode() == GenApi::RW &&
           dynamic_cast<GenApi::IValue*>(p) != nullptr;
}

// The file a save replaces: the target of a symbolic link, so that the link stays.
std::string EffectiveTarget(const std::string& strPath) {
    // lstat looks at the link itself; stat would follow it and S_ISLNK would never hold. A path
    // that does not exist yet is returned as given, so a first save creates it.
    struct stat st;
    if (lstat(strPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return strPath;
    char resolved[PATH_MAX];
    if (realpath(strPath.c_str(), resolved) == nullptr)
        return strPath;
    return resolved;
}

// "a.xml" gives ".", "/a.xml" gives "/" and "/tmp/a.xml" gives "/tmp". The temporary file has to
// share the target's directory, since rename cannot move a file across file systems.
std::string DirectoryOf(const std::string& strPath) {
    const size_t n = strPath.rfind('/');
    if (n == std::string::npos)
        return ".";
    return n == 0 ? "/" : strPath.substr(0, n);
}

// A new file beside the target, created with the usual permissions (umask applies).
int CreateTempBeside(const std::string& strTarget, std::string& strTemp) {
    // The counter keeps threads of one process apart, the process id in the name keeps processes
    // apart.
    static std::atomic<uint32_t> s_nCounter{0};
    const std::string strDir = DirectoryOf(strTarget);
    for (int i = 0; i < 64; ++i) {
        strTemp = strDir + "/.ztfeature-" + std::to_string(getpid()) + "-" +
                  std::to_string(s_nCounter++) + ".tmp";
        // O_EXCL makes the open fail on an existing name, so a file left by another save is not
        // overwritten. Only that case tries the next name; other errors return at once with errno
        // set for the caller's log.
        const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// 0, or the errno of the failed write or sync.
int WriteAll(int fd, const std::string& strText) {
    const char* p = strText.data();
    size_t nLeft = strText.size();
    // write may take fewer bytes than it was offered, so the pointer and the remainder move by
    // what was really taken until nothing is left.
    while (nLeft > 0) {
        const ssize_t n = write(fd, p, nLeft);
        // An interrupted call has written nothing, so the same range is offered again.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 sets no errno; reporting EIO ends a loop that would otherwise make no
        // progress.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        nLeft -= static_cast<size_t>(n);
    }
    // The data is forced to disk before FeatureSave renames the file, so the target's name does
    // not come to stand for text that is still unwritten.
    return fsync(fd) == 0 ? 0 : errno;
}

}  // namespace

// Logs the caught failure in the form that fits its kind, then maps it to a status code in the
// Values group. The function name and line come from the catch site, so the log points there and
// not here.
uint32_t LogCaughtFeatureFile(const SGcCaught& caught, const std::string& strPrefix,
                              const char* pContext, const char* pFunction, int32_t nLine) {
    switch (caught.eKind) {
        case SGcCaught::GenICam:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "%s, %s[%s]",
                     strPrefix.c_str(), caught.pClassName, caught.strWhat.c_str());
            break;
        case SGcCaught::Status:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "%s, ErrCode[0x%x]",
                     strPrefix.c_str(), caught.nStatus);
            break;
        case SGcCaught::Other:
            LogPrint(ZT_LOG_ERROR, XP_SOURCE, nLine, pFunction, pContext, "%s, Unknow Exception",
                     strPrefix.c_str());
            break;
    }
    return GenICamExceptionToCode(EGcGroup::Values, caught);
}

// The temporary file exists from the start, so from then on a failure only sets nRet and falls
// through to the shared end, where the descriptor is closed and the file either renamed or
// removed. A null pNodeList saves the whole map; a list with nNodeNum 0 is a different case and
// writes a text without features.
uint32_t CZtXmlParse::FeatureSave(const char* pFileName, const ZT_FEATURE_NODE_LIST* pNodeList) {
    if (pFileName == nullptr || pFileName[0] == '\0')
        return ZT_E_INVALID_PARAM;
    const std::string strTarget = EffectiveTarget(pFileName);
    std::string strTemp;
    // Created before the device is read, so a directory that cannot be written to fails the save
    // early.
    const int fd = CreateTempBeside(strTarget, strTemp);
    if (fd < 0) {
        XP_LOG(ZT_LOG_ERROR, "FeatureSave",
               "Save Feature, create file faild, FileName[%s], errno[%d]", pFileName, errno);
        return ZT_E_INVALID_PARAM;
    }

    uint32_t nRet = ZT_OK;
    std::string strText;
    try {
        GenApi::CNodeMap& map = Map();
        std::ostringstream out;
        if (pNodeList != nullptr) {
            // The count comes from the caller and indexes strNodeName, so it is checked first; the
            // loop condition then skips the list.
            if (pNodeList->nNodeNum > ZT_FEATURE_NODE_MAX) {
                XP_LOG(ZT_LOG_ERROR, "FeatureSave",
                       "Save Feature, node list too long, nNodeNum[%u]", pNodeList->nNodeNum);
                nRet = ZT_E_INVALID_PARAM;
            }
            GenApi::NodeList_t nodes;
            for (uint32_t i = 0; nRet == ZT_OK && i < pNodeList->nNodeNum; ++i) {
                const std::string strName(
                    FieldView(pNodeList->strNodeName[i], ZT_FEATURE_NODE_NAME_SIZE));
                GenApi::INode* pNode = map.GetNode(strName);
                if (pNode == nullptr) {
                    XP_LOG(ZT_LOG_ERROR, "FeatureSave",
                           "Get Node Value, Node does not exist, NodeName[%s]", strName.c_str());
                    nRet = ZT_E_INVALID_PARAM;
                    break;
                }
                // The set is fresh for each listed node, and its names go in ahead of that node.
                // If W invalidates both A and B, the nodes become W, A, W, B.
                std::set<std::string> invalidators;
                GetInvalidatingChildren(pNode, invalidators);
                for (const std::string& strInvalidator : invalidators)
                    if (GenApi::INode* p = map.GetNode(strInvalidator))
                        nodes.push_back(p);
                nodes.push_back(pNode);
            }
            if (nRet == ZT_OK) {
                // The two calls are tied by m_listSavedFeatures: the first clears and fills it,
                // the second writes it out, so the order matters.
                StoreNodesToBag(&map, nodes);
                WriteOstream(out, &map);
            }
        } else {
            GenApi::CFeatureBag bag;
            // A result of 0 counts as a failed save. Thrown as a status, it is logged and turned
            // into a code by the same handler as the GenApi exceptions.
            if (bag.StoreToBag(&map, -1) == 0)
                throw static_cast<uint32_t>(ZT_E_UNKNOWN);
            out << bag;
        }
        strText = out.str();
    } catch (...) {
        nRet = LogCaughtFeatureFile(CatchCurrentException(),
                                    std::string("Save Feature, FileName[") + pFileName + "]",
                                    m_chDevID, "CZtXmlParse::FeatureSave", __LINE__);
    }

    if (nRet == ZT_OK) {
        ZT_TS_INT_VALUE board{};
        // The board type is optional: when it cannot be read, the file is saved without that line
        // and nRet stays ZT_OK.
        if (GetIntValue(kBoardDeviceType, &board, false) == ZT_OK)
            InsertHeaderComment(strText, std::string(kBoardTypeKey) + std::to_string(board.nValue));
        const int nError = WriteAll(fd, strText);
        if (nError != 0) {
            XP_LOG(ZT_LOG_ERROR, "FeatureSave",
                   "Save Feature, write file faild, FileName[%s], errno[%d]", pFileName, nError);
            nRet = ZT_E_FILE;
        }
    }
    if (nRet == ZT_OK) {
        // A replaced file keeps its permissions.
        struct stat st;
        // The mask 07777 keeps the permission bits and drops the file type. For a target that does
        // not exist yet stat fails, and the permissions from the creation stay.
        if (stat(strTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            fchmod(fd, st.st_mode & 07777);
    }
    // The close runs on every path so the descriptor is released. Its own error counts only when
    // no earlier step failed, so the first failure is the one returned.
    if (close(fd) != 0 && nRet == ZT_OK) {
        XP_LOG(ZT_LOG_ERROR, "FeatureSave",
               "Save Feature, write file faild, FileName[%s], errno[%d]", pFileName, errno);
        nRet = ZT_E_FILE;
    }
    // rename swaps the name in one step: a reader opens either the old file or the complete new
    // one.
    if (nRet == ZT_OK && rename(strTemp.c_str(), strTarget.c_str()) != 0) {
        XP_LOG(ZT_LOG_ERROR, "FeatureSave",
               "Save Feature, create file faild, FileName[%s], errno[%d]", pFileName, errno);
        nRet = ZT_E_INVALID_PARAM;
    }
    if (nRet != ZT_OK && unlink(strTemp.c_str()) != 0)
        XP_LOG(ZT_LOG_ERROR, "FeatureSave",
               "Save Feature faild, faild to delete file, FileName[%s]", strTemp.c_str());
    return nRet;
}

// Collects the names of the nodes that invalidate pNode, directly or through others, into one set
// shared by the whole recursion. With A invalidated by B and B by A, the walk from A adds B, then
// A, then finds B present and stops. The result only tells whether pNode has direct invalidating
// children.
bool CZtXmlParse::GetInvalidatingChildren(GenApi::INode* pNode, std::set<std::string>& names) {
    GenApi::NodeList_t children;
    pNode->GetChildren(children, GenApi::ctInvalidatingChildren);
    if (children.empty())
        return false;
    GenApi::CNodeMap& map = Map();
    for (GenApi::INode* pChild : children) {
        GenApi::INode* pFound = pChild ? map.GetNode(pChild->GetName()) : nullptr;
        if (pFound == nullptr)
            continue;
        // Each name is expanded once, so cycles of invalidators end.
        if (names.insert(pFound->GetName()).second)
            GetInvalidatingChildren(pFound, names);
    }
    return true;
}

// The value is read as text right here, so the selectors must already stand at the wanted
// combination. Repeated names are intended: a selected feature gets one entry for each
// combination.
void CZtXmlParse::AddSavedFeature(GenApi::IValue* pValue) {
    m_listSavedFeatures.emplace_back(pValue->GetNode()->GetName(), pValue->ToString(false, false));
}

// Fills m_listSavedFeatures in three steps: plain features, then selected features for each
// combination, then the selectors' own values. For a selector S with values A and B over a feature
// F, the middle step can give S=A, F=1, S=B, F=2, S=A.
uint32_t CZtXmlParse::StoreNodesToBag(GenApi::CNodeMap* pNodeMap, const GenApi::NodeList_t& nodes) {
    if (pNodeMap == nullptr)
        return ZT_E_INVALID_PARAM;
    m_listSavedFeatures.clear();

    // Selectors among the nodes, once each in first-seen order, and what they select.
    GenApi::NodeList_t selectors;
    std::set<GenApi::INode*> seen;
    std::set<std::string> selected;
    // This pass finishes before anything is saved, so a selected feature is recognised even when
    // it stands ahead of its selector in the list.
    for (GenApi::INode* p : nodes) {
        if (IsCommand(p) || !SavableValue(p) || !p->IsSelector())
            continue;
        GenApi::NodeList_t features;
        p->GetSelectedFeatures(features);
        for (GenApi::INode* f : features)
            selected.insert(f->GetName());
        if (seen.insert(p).second)
            selectors.push_back(p);
    }

    for (GenApi::INode* p : nodes) {
        // Selected features are left to the combination walk; saved here, they would carry only
        // the value under the current selector setting. Nodes that cannot be saved are skipped
        // without an error.
        if (!p->IsStreamable() || IsCommand(p) || !SavableValue(p) || p->IsSelector() ||
            selected.count(p->GetName()) != 0)
            continue;
        AddSavedFeature(dynamic_cast<GenApi::IValue*>(p));
    }

    for (GenApi::INode* pSelector : selectors) {
        if (!SavableValue(pSelector))
            continue;
        GenApi::NodeList_t features;
        pSelector->GetSelectedFeatures(features);
        for (GenApi::INode* pListed : features) {
            GenApi::INode* pFeature = pNodeMap->GetNode(pListed->GetName());
            if (pFeature == nullptr || !pFeature->IsStreamable() ||
                pFeature->GetAccessMode() != GenApi::RW)
                continue;
            // The set covers all selectors the feature depends on: with one of 2 values and one of
            // 3, up to 6 combinations are visited.
            GenApi::CSelectorSet combinations(pFeature);
            GenApi::FeatureList_t changed;
            bool bAnySelector = false;
            try {
                if (combinations.SetFirst()) {
                    do {
                        // In a do-while loop, continue jumps to the condition, so SetNext still
                        // moves on and only this combination is left out.
                        if (!SavableValue(pFeature))
                            continue;
                        // The incremental form returns just the selectors that changed, and they
                        // are added before the feature so that its value follows the setting it
                        // belongs to.
                        combinations.GetSelectorList(changed, true);
                        for (GenApi::IValue* v : changed)
                            AddSavedFeature(v);
                        bAnySelector = bAnySelector || !changed.empty();
                        AddSavedFeature(dynamic_cast<GenApi::IValue*>(pFeature));
                    } while (combinations.SetNext(true));
                }
            } catch (...) {
                // The device's selectors go back to what they were before the failure is reported.
                try {
                    // Restore can throw as well; that second failure is swallowed so the first one
                    // stays the one reported.
                    combinations.Restore();
                } catch (...) {
                }
                throw;
            }
            // The selectors must be back before the next lines read them, because those entries
            // close the walk with the original settings.
            combinations.Restore();
            if (bAnySelector) {
                combinations.GetSelectorList(changed, true);
                for (GenApi::IValue* v : changed)
                    AddSavedFeature(v);
            }
        }
    }

    // Added after all walks have been restored, so the last entry of each selector is the value it
    // has now. This also covers a selector whose features gave no entry.
    for (GenApi::INode* pSelector : selectors)
        if (SavableValue(pSelector))
            AddSavedFeature(dynamic_cast<GenApi::IValue*>(pSelector));
    return ZT_OK;
}

// Writes what StoreNodesToBag left in m_listSavedFeatures, in that order and with repeated names
// kept. The list is not cleared here.
uint32_t CZtXmlParse::WriteOstream(std::ostream& out, GenApi::CNodeMap* pNodeMap) {
    if (pNodeMap == nullptr)
        return ZT_E_INVALID_PARAM;
    // The bag's writer: one text format, which refuses a value that would add a line.
    GenApi::CFeatureBag bag;
    bag.SetInfo(GenApi::CFeatureBag::DeviceInfoText(*pNodeMap));
    for (const auto& pair : m_listSavedFeatures)
        bag.Add(pair.first, pair.second);
    out << bag;
    return ZT_OK;
}

// Puts the comment after the leading block of empty and '#' lines, ahead of the first feature
// line. A text made only of such lines gets it at the end, and an empty text becomes just this one
// line.
void CZtXmlParse::InsertHeaderComment(std::string& strText, const std::string& strComment) {
    std::vector<std::string> lines;
    std::istringstream in(strText);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    auto it = lines.begin();
    // The order of the tests matters: the end is checked before the iterator is read, and an empty
    // line is accepted before its first character is looked at.
    while (it != lines.end() && (it->empty() || (*it)[0] == '#'))
        ++it;
    lines.insert(it, "# " + strComment);
    strText.clear();
    // getline removed the line ends, so each line gets one back and the text always ends with a
    // newline.
    for (const std::string& l : lines) {
        strText += l;
        strText += '\n';
    }
}

}  // namespace nsTessaro
